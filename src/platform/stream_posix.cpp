// The POSIX file stream. System calls are repeated on EINTR and on partial
// transfers, so a signal or a short write never loses bytes silently.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/errors.h"
#include "platform/stream.h"

namespace hox {

namespace {

// Turns errno into readable text through the standard generic category.
std::string ErrnoText(int err) {
    return std::error_code(err, std::generic_category()).message();
}

bool StatPath(const std::string& path, struct stat& st) {
    // An empty path gives false without a system call.
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
    // O_CLOEXEC keeps the descriptor out of any process spawned later.
    int flags = O_CLOEXEC;
    switch (mode) {
        case TFileMode::fmOpenRead:
            flags |= O_RDONLY;
            break;
        case TFileMode::fmCreate:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case TFileMode::fmOpenReadWrite:
            flags |= O_RDWR;
            break;
    }
    const char* verb =
        mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    do {
        // Mode 0644, less the umask, applies only when the file is created.
        fd_ = ::open(path.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        throw EInOutError(verb + path + "\". " + ErrnoText(errno));
    // Opening a directory read-only succeeds on POSIX; it is no file to us.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        // Resetting fd_ keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        throw EInOutError(verb + path + "\". " + ErrnoText(EISDIR));
    }
}

TFileStream::~TFileStream() {
    // No retry on EINTR: on Linux the descriptor is released either way.
    if (fd_ >= 0)
        ::close(fd_);
}

void TFileStream::ReadBuffer(void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        // A read may return fewer bytes than asked for, so the loop asks again for the rest.
        const ssize_t got = ::read(fd_, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EReadError("Stream read error: " + path_ + ": " + ErrnoText(errno));
        // Zero means the file ended before n bytes arrived.
        if (got == 0)
            throw EReadError("Stream read error");
        p += got;
        n -= static_cast<size_t>(got);
    }
}

void TFileStream::WriteBuffer(const void* buf, size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const ssize_t put = ::write(fd_, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw EInOutError("Stream write error: " + path_ + ": " + ErrnoText(errno));
        p += put;
        n -= static_cast<size_t>(put);
    }
}

int64_t TFileStream::Position() const {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0)
        throw EInOutError("Cannot get position of " + path_ + ": " + ErrnoText(errno));
    return pos;
}

void TFileStream::Seek(int64_t position) {
    // Negative positions are refused before lseek; lseek itself accepts positions past the end.
    if (position < 0 || ::lseek(fd_, position, SEEK_SET) < 0) {
        throw EInOutError("Cannot seek to " + std::to_string(position) + " in " + path_);
    }
}

int64_t TFileStream::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        throw EInOutError("Cannot get size of " + path_ + ": " + ErrnoText(errno));
    }
    return st.st_size;
}

void TFileStream::Flush() {
    // fsync returns only once the file's data have been handed to the device.
    if (::fsync(fd_) != 0)
        throw EInOutError("Cannot flush " + path_ + ": " + ErrnoText(errno));
}

void ReplaceFileBytes(const std::string& path, const std::string& bytes) {
    // A sibling temp file is written and renamed over the target, so readers see either the old
    // content or the whole new content, never a partial one.
    const std::string temp = path + ".tmp";
    try {
        TFileStream file(temp, TFileMode::fmCreate);
        file.WriteBuffer(bytes.data(), bytes.size());
        file.Flush();
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // errno is saved first because unlink may change it.
        const int err = errno;
        ::unlink(temp.c_str());
        throw EInOutError("Cannot replace file \"" + path + "\". " + ErrnoText(err));
    }
    // The rename itself is durable only once the directory is flushed.
    const std::string dir = ExtractFilePath(path);
    // A path with no slash lies in the current directory. A failed directory flush is not
    // reported, since the replacement has already happened by then.
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts.
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    // A directory, or a link to one, gives true.
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

}  // namespace hox
