// The POSIX native file. Calls are repeated on EINTR, so a signal never
// passes for a failure.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "os/file.h"
#include "os/stream.h"

namespace hox {

namespace {

// An empty path is refused before stat runs, so FileExists, DirectoryExists and FileStampOf all
// answer no for it.
bool StatPath(const std::string& path, struct stat& st) {
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool TNativeFile::Open(const std::string& path, TFileMode mode) {
    Close();
    // O_CLOEXEC keeps the descriptor from child processes.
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
    do {
        // Mode 0644 matters only when fmCreate makes a new file, and the process's umask still
        // narrows it. An interrupted open is retried.
        FFd = ::open(path.c_str(), flags, 0644);
    } while (FFd < 0 && errno == EINTR);
    if (FFd < 0) {
        return false;
    }
    // Opening a directory read-only succeeds on POSIX; it is no file to us.
    struct stat st {};
    if (::fstat(FFd, &st) == 0 && S_ISDIR(st.st_mode)) {
        Close();
        // errno is set after Close, so LastFileErrorText reports a directory rather than whatever
        // close left behind.
        errno = EISDIR;
        return false;
    }
    return true;
}

void TNativeFile::Close() {
    // No retry on EINTR: on Linux the descriptor is released either way.
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
}

int64_t TNativeFile::Read(void* buf, size_t n) {
    ssize_t got;
    do {
        got = ::read(FFd, buf, n);
    } while (got < 0 && errno == EINTR);
    return got;
}

int64_t TNativeFile::ReadAt(int64_t offset, void* buf, size_t n) {
    ssize_t got;
    do {
        got = ::pread(FFd, buf, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

int64_t TNativeFile::ReadCachedAt(int64_t offset, void* buf, size_t n) {
    iovec part{buf, n};
    ssize_t got;
    do {
        got = ::preadv2(FFd, &part, 1, static_cast<off_t>(offset), RWF_NOWAIT);
    } while (got < 0 && errno == EINTR);
    // With RWF_NOWAIT the kernel fails with EAGAIN rather than wait for the device, and that
    // becomes 0, meaning none held. A partial read returns just the cached part, and other errors
    // stay -1.
    return got < 0 && errno == EAGAIN ? 0 : got;
}

void TNativeFile::WillNeed(int64_t offset, int64_t n) {
    // A closed file or an empty range sends no advice. The result of posix_fadvise is ignored,
    // since the call is only a hint.
    if (FFd >= 0 && n > 0) {
        ::posix_fadvise(FFd, static_cast<off_t>(offset), static_cast<off_t>(n),
                        POSIX_FADV_WILLNEED);
    }
}

int64_t TNativeFile::Write(const void* buf, size_t n) {
    ssize_t put;
    do {
        put = ::write(FFd, buf, n);
    } while (put < 0 && errno == EINTR);
    return put;
}

int64_t TNativeFile::Position() const {
    return ::lseek(FFd, 0, SEEK_CUR);
}

bool TNativeFile::Seek(int64_t position) {
    return ::lseek(FFd, position, SEEK_SET) >= 0;
}

int64_t TNativeFile::Size() const {
    struct stat st {};
    return ::fstat(FFd, &st) == 0 ? st.st_size : -1;
}

bool TNativeFile::Truncate(int64_t size) {
    // Only EINTR repeats the truncation. Any other error returns false and keeps errno for
    // LastFileErrorText.
    while (::ftruncate(FFd, size) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool TNativeFile::Sync() {
    return ::fsync(FFd) == 0;
}

bool TNativeFile::SyncData() {
    return ::fdatasync(FFd) == 0;
}

bool TNativeFile::SyncFileSystem() {
    return ::syncfs(FFd) == 0;
}

std::string LastFileErrorText() {
    return std::error_code(errno, std::generic_category()).message();
}

bool RenameFileOver(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

void SyncDirectory(const std::string& dir) {
    // An empty dir means the current directory. Calling fsync on the directory's descriptor is
    // what makes a rename within it durable, and failures to open or sync are ignored.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

TFileOwnership FileOwnershipOf(const std::string& path) {
    TFileOwnership ownership;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file type.
        // A failed stat leaves Known false.
        ownership = {true, st.st_uid, st.st_gid, static_cast<uint32_t>(st.st_mode & 07777)};
    }
    return ownership;
}

void SetFileOwnership(const std::string& path, const TFileOwnership& ownership) {
    if (!ownership.Known) {
        return;
    }
    // chown first: it may clear the set-id bits that chmod then restores.
    [[maybe_unused]] const int owned = ::chown(path.c_str(), ownership.Owner, ownership.Group);
    ::chmod(path.c_str(), static_cast<mode_t>(ownership.Mode));
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

namespace {

std::optional<TFileStamp> StampOfStat(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    // Seconds and nanoseconds are joined and then cast to the clock's duration, which truncates
    // where system_clock counts in coarser units than nanoseconds.
    const std::chrono::nanoseconds sinceEpoch =
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return TFileStamp{
        static_cast<int64_t>(st.st_size),
        std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch))};
}

}  // namespace

std::optional<TFileStamp> FileStampOf(const std::string& path) {
    struct stat st {};
    if (!StatPath(path, st)) {
        return std::nullopt;
    }
    return StampOfStat(st);
}

TDirectory::~TDirectory() {
    if (FFd >= 0) {
        ::close(FFd);
    }
}

void TDirectory::Open(const std::string& path) {
    if (FFd >= 0) {
        ::close(FFd);
    }
    // The trailing delimiter lets StampOf append a bare name when it falls back to whole paths.
    FPath = IncludeTrailingPathDelimiter(path);
    FFd = ::open(FPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::optional<TFileStamp> TDirectory::StampOf(const std::string& name) const {
    if (FFd < 0) {
        return FileStampOf(FPath + name);
    }
    struct stat st {};
    // An empty name is answered no before fstatat runs. Flags 0 follow a symbolic link, so a link
    // to a regular file gets its target's stamp.
    if (name.empty() || ::fstatat(FFd, name.c_str(), &st, 0) != 0) {
        return std::nullopt;
    }
    return StampOfStat(st);
}

size_t RaiseOpenFileLimit(size_t wanted) {
    rlimit limit{};
    // If the limit cannot be read, wanted is returned as though it were in force.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return wanted;
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        rlimit raised = limit;
        // The soft limit is raised to wanted, capped at the hard limit: soft 1024, hard 4096 and
        // wanted 10000 give 4096.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                              ? static_cast<rlim_t>(wanted)
                              : std::min(static_cast<rlim_t>(wanted), limit.rlim_max);
        // A refused raise keeps the old limit, and that limit is what gets returned.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(limit.rlim_cur);
}

}  // namespace hox
