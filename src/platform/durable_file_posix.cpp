/*
 * Opens an existing file for reading and writing in place and reads and writes at explicit offsets
 * with pread and pwrite, so calls never move or depend on a shared file position. Each call
 * retries on EINTR, and other failures throw EInOutError carrying the path and the strerror text.
 * A read that reaches end of file throws EReadError. SyncData pushes written data to storage, and
 * RenameFile moves a file over another name.
 */
#include "platform/durable_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

namespace hox {

namespace {

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path) {
    throw EInOutError(what + " \"" + path + "\": " + std::strerror(errno));
}

}  // namespace

TDurableFile::TDurableFile(const std::string& path) : path_(path) {
    // A signal arriving during open makes it fail with EINTR; that case is retried instead of
    // reported.
    do {
        fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0)
        ThrowIo("Cannot open file", path);
}

TDurableFile::~TDurableFile() {
    ::close(fd_);
}

int64_t TDurableFile::Size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        ThrowIo("Cannot stat", path_);
    return st.st_size;
}

void TDurableFile::ReadAt(int64_t offset, void* buf, size_t n) const {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t got = ::pread(fd_, p, n, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // A result of 0 is end of file before all n bytes came in, so a short file is an error and
        // not a partial read.
        if (got <= 0)
            throw EReadError("Stream read error in \"" + path_ + "\"");
        p += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
}

void TDurableFile::WriteAt(int64_t offset, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t done = ::pwrite(fd_, p, n, offset);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            ThrowIo("Cannot write", path_);
        p += done;
        n -= static_cast<size_t>(done);
        offset += done;
    }
}

void TDurableFile::Truncate(int64_t size) {
    // ftruncate is retried while EINTR interrupts it; any other error throws.
    while (::ftruncate(fd_, size) != 0) {
        if (errno != EINTR)
            ThrowIo("Cannot truncate", path_);
    }
}

void TDurableFile::SyncData() {
    if (::fdatasync(fd_) != 0)
        ThrowIo("Cannot sync", path_);
}

void RenameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        ThrowIo("Cannot rename \"" + from + "\" to", to);
}

}  // namespace hox
