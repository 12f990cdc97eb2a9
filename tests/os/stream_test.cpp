/*
 * Exercises the stream classes and the file helpers: TMemoryStream as an in-memory byte buffer
 * with a position, TFileStream over a file in a given mode, and the free functions that read,
 * write, replace and test files and paths. The PlatformFiles fixture gives each test a fresh
 * temporary directory. Errors come back as exceptions, EReadError for short reads, ERangeError for
 * bad memory seeks and EInOutError for file failures, and further tests check that partial system
 * reads and writes and signals are hidden from the caller.
 */
#include "os/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "os/errors.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// FTemp is declared before FDir so it exists when FDir is initialised; FDir is joined to bare file
// names below, so the tests take it to end with a delimiter.
class PlatformFiles : public ::testing::Test {
  protected:
    test::TempDir FTemp;
    std::string FDir = FTemp.Dir();
};

// Reads exactly n bytes, so a short stream throws rather than returning fewer.
std::string Read(TStream& s, size_t n) {
    std::string out(n, '\0');
    s.ReadBuffer(out.data(), n);
    return out;
}

TEST(MemoryStream, WritesReadsAndSeeks) {
    TMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Size(), 6);
    s.Seek(2);
    // Starting at 2, the five bytes replace "cdef" and add one, so the size grows from 6 to 7.
    s.WriteBuffer("XYZWV", 5);  // overwrites and extends
    EXPECT_EQ(s.Bytes(), "abXYZWV");
    s.Seek(0);
    EXPECT_EQ(Read(s, 3), "abX");
    // Remaining is size minus position: 7 minus 3.
    EXPECT_EQ(s.Remaining(), 4);
    s.WriteBuffer(nullptr, 0);
    s.ReadBuffer(nullptr, 0);
    EXPECT_EQ(s.Position(), 3);
    // TakeBytes hands over the whole content and sets the position back to 0.
    EXPECT_EQ(s.TakeBytes(), "abXYZWV");
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ShortReadAndBadSeekThrow) {
    TMemoryStream s(std::string("\x01\x02\x03", 3));
    char buf[4];
    EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
    s.Seek(3);
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
    // A length near the top of size_t must be refused, not wrap around in the position arithmetic.
    EXPECT_THROW(s.ReadBuffer(buf, static_cast<size_t>(-1)), EReadError);
    // Seeking to the size, 3, is allowed; one past it is not.
    EXPECT_THROW(s.Seek(4), ERangeError);
    EXPECT_THROW(s.Seek(-1), ERangeError);
    // The failed reads and seeks left the position where Seek(3) put it.
    EXPECT_EQ(s.Position(), 3);
}

TEST_F(PlatformFiles, FileStreamModes) {
    const std::string path = FDir + "f.bin";
    {
        TFileStream f(path, TFileMode::fmCreate);
        f.WriteBuffer("0123456789", 10);
        EXPECT_EQ(f.Position(), 10);
        EXPECT_EQ(f.Size(), 10);
        f.Seek(0);
        EXPECT_EQ(Read(f, 4), "0123");
        f.Flush();
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // A created file gets 0644 with the umask bits removed, for example 0644 under umask 022.
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
    {
        TFileStream f(path, TFileMode::fmOpenReadWrite);
        // fmOpenReadWrite starts at 0, keeps the content and does not truncate.
        EXPECT_EQ(f.Position(), 0);
        f.Seek(8);
        // Writing at 8 replaces "89" and extends the file from 10 to 12 bytes.
        f.WriteBuffer("ABCD", 4);
    }
    EXPECT_EQ(ReadFileBytes(path), "01234567ABCD");
    {
        TFileStream f(path, TFileMode::fmOpenRead);
        EXPECT_EQ(f.Size(), 12);
        f.Seek(10);
        char buf[3];
        // Only 2 bytes remain after position 10, so asking for 3 throws.
        EXPECT_THROW(f.ReadBuffer(buf, 3), EReadError);
        EXPECT_THROW(f.WriteBuffer("x", 1), EInOutError);
        // A file stream reports a negative seek as EInOutError, unlike TMemoryStream, which throws
        // ERangeError.
        EXPECT_THROW(f.Seek(-1), EInOutError);
    }
    {
        // fmCreate on an existing file empties it.
        TFileStream f(path, TFileMode::fmCreate);  // truncates
        EXPECT_EQ(f.Size(), 0);
    }
    EXPECT_EQ(ReadFileBytes(path), "");
}

TEST_F(PlatformFiles, OpenFailuresNameTheFile) {
    const std::string missing = FDir + "missing.dat";
    for (TFileMode mode : {TFileMode::fmOpenRead, TFileMode::fmOpenReadWrite}) {
        try {
            TFileStream f(missing, mode);
            FAIL() << "opened a missing file";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
        }
    }
    // The loop tried both open modes; neither left a file behind.
    EXPECT_FALSE(FileExists(missing));  // fmOpenReadWrite does not create
    EXPECT_THROW(TFileStream(FDir + "no/such/dir/f", TFileMode::fmCreate), EInOutError);
    // A directory opens as a path but cannot be read as a file, so this and ReadFileBytes fail.
    EXPECT_THROW(TFileStream(FDir, TFileMode::fmOpenRead), EInOutError);
    EXPECT_THROW(ReadFileBytes(FDir), EInOutError);
    EXPECT_THROW(ReadFileBytes(missing), EInOutError);
    EXPECT_THROW(WriteFileBytes(FDir + "no/f", "x"), EInOutError);
}

// A descriptor that leaked into a child process (the PHP interpreter) would
// keep log files open; every stream must be close-on-exec.
TEST_F(PlatformFiles, DescriptorsAreCloseOnExec) {
    const std::string path = FDir + "cloexec.bin";
    TFileStream f(path, TFileMode::fmCreate);
    int found = 0;
    DIR* fds = opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        // Entries such as "." and ".." are not links, so readlink fails and they are skipped.
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (path != target)
            continue;
        ++found;
        EXPECT_NE(fcntl(std::atoi(entry->d_name), F_GETFD) & FD_CLOEXEC, 0);
    }
    closedir(fds);
    // Exactly one descriptor points at the file, so the stream opened it once.
    EXPECT_EQ(found, 1);
}

TEST_F(PlatformFiles, LargeFileRoundTripsWithAllByteValues) {
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string path = FDir + "big.bin";
    WriteFileBytes(path, bytes);
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

// An empty handler, so SIGUSR1 interrupts a blocked call instead of ending the process.
void IgnoreSignal(int) {}

// A FIFO delivers data in pieces and a signal interrupts the blocked reader:
// ReadBuffer must keep going until it has all bytes.
TEST_F(PlatformFiles, ReadSurvivesPartialReadsAndSignals) {
    const std::string fifo = FDir + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction action {
    }, previous{};
    action.sa_handler = IgnoreSignal;  // no SA_RESTART: blocked calls fail with EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> done{false};
    std::string received;
    std::thread reader([&] {
        // Opening a FIFO for reading blocks until a writer opens it, so the first signals hit the
        // open itself.
        TFileStream in(fifo, TFileMode::fmOpenRead);
        received = Read(in, 6);
        done = true;
    });
    const pthread_t readerHandle = reader.native_handle();
    auto interrupt = [&] {
        // Sends up to 20 signals per phase, stopping early once the reader has all bytes.
        for (int i = 0; i < 20 && !done; ++i) {
            pthread_kill(readerHandle, SIGUSR1);
            std::this_thread::yield();
        }
    };
    interrupt();
    const int out = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    interrupt();
    // The data arrives in two writes of 3, so one system read cannot return all 6.
    ASSERT_EQ(write(out, "abc", 3), 3);
    interrupt();
    ASSERT_EQ(write(out, "def", 3), 3);
    reader.join();
    close(out);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(received, "abcdef");
}

// A pipe takes a large write in pieces, and a signal cuts a blocked write short
// after part of it went through: WriteBuffer must still deliver every byte.
TEST_F(PlatformFiles, WriteSurvivesPartialWritesAndSignals) {
    const std::string fifo = FDir + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction action {
    }, previous{};
    action.sa_handler = IgnoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    // 1 MiB is far more than a pipe holds, so the write blocks in many pieces.
    std::string payload(1 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>(i % 253);
    std::atomic<bool> done{false};
    // Read-write opening of a FIFO does not wait for a reader. The writer
    // thread owns the stream, so the reader sees the end when it is done.
    auto out = std::make_unique<TFileStream>(fifo, TFileMode::fmOpenReadWrite);
    std::thread writer([&, stream = std::move(out)] {
        try {
            stream->WriteBuffer(payload.data(), payload.size());
        } catch (const EInOutError&) {
        }
        done = true;
    });
    const int in = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    std::string received;
    char buf[4096];
    for (;;) {
        // Each read is preceded by a signal while the writer is still busy, so its blocked write
        // is interrupted again and again.
        if (!done)
            pthread_kill(writer.native_handle(), SIGUSR1);
        const ssize_t n = read(in, buf, sizeof buf);
        // A read cut by a signal before any data is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GE(n, 0);
        // End of file comes once the writer thread has ended and its stream has closed.
        if (n == 0)
            break;
        received.append(buf, static_cast<size_t>(n));
    }
    writer.join();
    close(in);
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(received == payload);
}

TEST_F(PlatformFiles, ReplaceFileBytesSwapsTheWholeFile) {
    const std::string path = FDir + "day.log";
    WriteFileBytes(path, "old contents");
    ReplaceFileBytes(path, "new");
    EXPECT_EQ(ReadFileBytes(path), "new");
    // The temporary file used for the swap is gone after a successful replace.
    EXPECT_FALSE(FileExists(path + ".tmp"));

    // Replacing a file that does not exist creates it, even with empty content.
    ReplaceFileBytes(FDir + "fresh.log", "");
    EXPECT_TRUE(FileExists(FDir + "fresh.log"));

    // A directory in the way: the replacement fails and leaves no temporary file.
    ASSERT_TRUE(ForceDirectories(FDir + "blocked"));
    EXPECT_THROW(ReplaceFileBytes(FDir + "blocked", "x"), EInOutError);
    // The temporary file is removed on failure as well, and the directory is left as it was.
    EXPECT_FALSE(FileExists(FDir + "blocked.tmp"));
    EXPECT_TRUE(DirectoryExists(FDir + "blocked"));
    EXPECT_THROW(ReplaceFileBytes(FDir + "missing/day.log", "x"), EInOutError);
}

TEST_F(PlatformFiles, FilesAndDirectories) {
    WriteFileBytes(FDir + "file", "x");
    EXPECT_TRUE(FileExists(FDir + "file"));
    EXPECT_FALSE(DirectoryExists(FDir + "file"));
    // FileExists and DirectoryExists each answer for one kind only, and both say no to an empty
    // path.
    EXPECT_FALSE(FileExists(FDir));
    EXPECT_TRUE(DirectoryExists(FDir));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(DirectoryExists(""));

    // A trailing delimiter is accepted, and missing parents are created.
    EXPECT_TRUE(ForceDirectories(FDir + "Log/Monitor/"));
    EXPECT_TRUE(DirectoryExists(FDir + "Log/Monitor"));
    EXPECT_TRUE(ForceDirectories(FDir + "Log/Monitor"));  // already there
    // A regular file where a directory should go makes it return false.
    EXPECT_FALSE(ForceDirectories(FDir + "file/sub"));    // a file in the way
    EXPECT_FALSE(ForceDirectories(""));
}

TEST(PathHelpers, SplitAndJoin) {
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/hox"), "/opt/hox/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/hox/"), "/opt/hox/");
    // An empty path stays empty rather than becoming the root.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(ExtractFilePath("/opt/hox/settings.dat"), "/opt/hox/");
    EXPECT_EQ(ExtractFilePath("settings.dat"), "");
    // The path part keeps its trailing delimiter, and a path that ends in one is already its own
    // path part.
    EXPECT_EQ(ExtractFilePath("/opt/hox/"), "/opt/hox/");
    EXPECT_EQ(ExtractFileName("/opt/hox/settings.dat"), "settings.dat");
    EXPECT_EQ(ExtractFileName("settings.dat"), "settings.dat");
    // A path ending in a delimiter has an empty file name.
    EXPECT_EQ(ExtractFileName("/opt/hox/"), "");
}

TEST(PathHelpers, ExtensionIsTheLastDotOfTheLastElement) {
    EXPECT_EQ(ExtractFileExt("/sub/page.min.html"), ".html");
    EXPECT_EQ(ExtractFileExt("/sub.d/page"), "");
    EXPECT_EQ(ExtractFileExt("/index"), "");
    // A final dot with nothing after it is itself the extension.
    EXPECT_EQ(ExtractFileExt("/x."), ".");
    EXPECT_EQ(ExtractFileExt("/sub/"), "");
    // A name that starts with a dot is all extension.
    EXPECT_EQ(ExtractFileExt("/.hidden"), ".hidden");
}

}  // namespace
}  // namespace hox
