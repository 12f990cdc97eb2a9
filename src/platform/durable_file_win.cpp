// The Windows file for in-place updates: positional reads and writes through
// OVERLAPPED offsets on a synchronous handle, FlushFileBuffers for the sync.
#include <fcntl.h>
#include <io.h>

#include "platform/durable_file.h"
#include "platform/errors.h"
#include "platform/win32_util.h"

namespace hox {

namespace {

// fd_ is a CRT descriptor that owns the Win32 handle, so each call fetches the handle from it, and
// closing fd_ also closes the handle.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path) {
    throw EInOutError(what + " \"" + path + "\": " + win32::LastErrorText());
}

// Splits a 64-bit offset into the two DWORD halves, e.g. 0x100000010 gives Offset 0x10 and
// OffsetHigh 1. On a handle opened without FILE_FLAG_OVERLAPPED, ReadFile and WriteFile still run
// synchronously but start at this offset.
OVERLAPPED At(int64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

}  // namespace

TDurableFile::TDurableFile(const std::string& path) : path_(path) {
    // OPEN_EXISTING fails on a missing file instead of creating it. The share flags let other
    // openers read, write, rename or delete the file while it is held here.
    HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        ThrowIo("Cannot open file", path);
    // On success the descriptor takes ownership of h. On failure nothing owns it, hence the
    // CloseHandle.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(h);
        throw EInOutError("Cannot open file \"" + path + "\": out of file descriptors");
    }
}

TDurableFile::~TDurableFile() {
    _close(fd_);
}

int64_t TDurableFile::Size() const {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd_), &size))
        ThrowIo("Cannot stat", path_);
    return size.QuadPart;
}

void TDurableFile::ReadAt(int64_t offset, void* buf, size_t n) const {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        OVERLAPPED at = At(offset);
        // Each call moves at most 0x40000000 bytes (1 GiB) because the length is a DWORD; 2.5 GiB
        // takes three passes of 1, 1 and 0.5 GiB.
        const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        DWORD got = 0;
        // got == 0 with success means the offset lay at or past end of file.
        if (!ReadFile(HandleOf(fd_), p, want, &got, &at) || got == 0)
            throw EReadError("Stream read error in \"" + path_ + "\"");
        p += got;
        n -= got;
        offset += got;
    }
}

void TDurableFile::WriteAt(int64_t offset, const void* buf, size_t n) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        OVERLAPPED at = At(offset);
        // Same 1 GiB cap per call as ReadAt.
        const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        DWORD done = 0;
        if (!WriteFile(HandleOf(fd_), p, want, &done, &at))
            ThrowIo("Cannot write", path_);
        p += done;
        n -= done;
        offset += done;
    }
}

void TDurableFile::Truncate(int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    // Sets end of file to size, cutting the file or extending it.
    if (!SetFileInformationByHandle(HandleOf(fd_), FileEndOfFileInfo, &end, sizeof end))
        ThrowIo("Cannot truncate", path_);
}

void TDurableFile::SyncData() {
    if (!FlushFileBuffers(HandleOf(fd_)))
        ThrowIo("Cannot sync", path_);
}

void RenameFile(const std::string& from, const std::string& to) {
    if (!win32::ReplaceByRename(win32::Widen(from), win32::Widen(to)))
        ThrowIo("Cannot rename \"" + from + "\" to", to);
}

}  // namespace hox
