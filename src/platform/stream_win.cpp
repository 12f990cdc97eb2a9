// The Windows file stream: CreateFileW with the UTF-8 path widened, shared for
// reading, writing and deletion as POSIX files are, so a reader never blocks
// the replacement of a file. The handle is kept as a C runtime descriptor,
// which is what the shared header holds.
#include <fcntl.h>
#include <io.h>

#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/win32_util.h"

namespace hox {

namespace {

// Gives the Win32 handle under a C runtime descriptor; the descriptor still owns that handle.
HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

DWORD AttributesOf(const std::string& path) {
    // An empty path counts as no file, without asking the system.
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(win32::Widen(path).c_str());
}

}  // namespace

TFileStream::TFileStream(const std::string& path, TFileMode mode) : path_(path) {
    DWORD access = GENERIC_READ;
    // Read and read-write modes open only files that already exist; fmCreate creates a file or
    // truncates an existing one.
    DWORD disposition = OPEN_EXISTING;
    if (mode == TFileMode::fmCreate) {
        access |= GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else if (mode == TFileMode::fmOpenReadWrite) {
        access |= GENERIC_WRITE;
    }
    const char* verb =
        mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    HANDLE h = CreateFileW(win32::Widen(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw EInOutError(verb + path + "\". " + win32::LastErrorText());
    }
    // On success the descriptor owns the handle, so _close in the destructor closes both; the
    // handle must be closed here only on failure.
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(h);
        throw EInOutError(verb + path + "\". Out of file descriptors");
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0)
        _close(fd_);
}

void TFileStream::ReadBuffer(void* buf, size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        // ReadFile takes a DWORD count, so large reads go in pieces of at most 1 GiB: 3 GiB take
        // three calls.
        const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        DWORD got = 0;
        if (!ReadFile(HandleOf(fd_), p, want, &got, nullptr))
            throw EReadError("Stream read error: " + path_ + ": " + win32::LastErrorText());
        // A successful ReadFile that returns zero bytes means the file ended before n bytes
        // arrived.
        if (got == 0)
            throw EReadError("Stream read error");
        p += got;
        n -= got;
    }
}

void TFileStream::WriteBuffer(const void* buf, size_t n) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        // Writes are split the same way as reads, and a short write is followed by another for the
        // rest.
        const DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!WriteFile(HandleOf(fd_), p, want, &put, nullptr))
            throw EInOutError("Stream write error: " + path_ + ": " + win32::LastErrorText());
        p += put;
        n -= put;
    }
}

int64_t TFileStream::Position() const {
    LARGE_INTEGER zero{}, pos{};
    // Moving the pointer by zero from the current point reports where it is.
    if (!SetFilePointerEx(HandleOf(fd_), zero, &pos, FILE_CURRENT))
        throw EInOutError("Cannot get position of " + path_ + ": " + win32::LastErrorText());
    return pos.QuadPart;
}

void TFileStream::Seek(int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    // Negative positions are refused before the call.
    if (position < 0 || !SetFilePointerEx(HandleOf(fd_), to, nullptr, FILE_BEGIN)) {
        throw EInOutError("Cannot seek to " + std::to_string(position) + " in " + path_);
    }
}

int64_t TFileStream::Size() const {
    // The size comes from the handle, so it includes writes already made through this stream.
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(fd_), &size)) {
        throw EInOutError("Cannot get size of " + path_ + ": " + win32::LastErrorText());
    }
    return size.QuadPart;
}

void TFileStream::Flush() {
    // FlushFileBuffers writes the file's buffered data through to the device.
    if (!FlushFileBuffers(HandleOf(fd_)))
        throw EInOutError("Cannot flush " + path_ + ": " + win32::LastErrorText());
}

// This uses the same temp-file-and-rename scheme as the POSIX version, with the rename left to
// win32::ReplaceByRename.
void ReplaceFileBytes(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    // The path is widened before the try so that the cleanup in the catch can use it.
    const std::wstring wideTemp = win32::Widen(temp);
    try {
        TFileStream file(temp, TFileMode::fmCreate);
        file.WriteBuffer(bytes.data(), bytes.size());
        file.Flush();
    } catch (...) {
        DeleteFileW(wideTemp.c_str());
        throw;
    }
    if (!win32::ReplaceByRename(wideTemp, win32::Widen(path))) {
        // The error text is read first because DeleteFileW may overwrite the last error.
        const std::string error = win32::LastErrorText();
        DeleteFileW(wideTemp.c_str());
        throw EInOutError("Cannot replace file \"" + path + "\". " + error);
    }
}

bool FileExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    // Device paths are excluded along with directories.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    // Any path with the directory attribute counts, whatever other attributes are set.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace hox
