// The Windows native file: CreateFileW with the UTF-8 path widened, shared for
// reading, writing and deletion as POSIX files are, so a reader never blocks
// the replacement of a file.
#include <windows.h>

#include "os/file.h"
#include "os/stream.h"
#include "os/win32_util.h"

namespace hox {

namespace {

// ReadFile and WriteFile take a DWORD count.
constexpr DWORD kMaxTransfer = 0x40000000;

DWORD AttributesOf(const std::string& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(win32::Widen(path).c_str());
}

}  // namespace

bool TNativeFile::Open(const std::string& path, TFileMode mode) {
    Close();
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    if (mode == TFileMode::fmCreate) {
        access |= GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
    } else if (mode == TFileMode::fmOpenReadWrite) {
        access |= GENERIC_WRITE;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened at all.
    HANDLE h = CreateFileW(win32::Widen(path).c_str(), access,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    FHandle = h;
    return true;
}

void TNativeFile::Close() {
    if (FHandle != nullptr) {
        CloseHandle(FHandle);
        FHandle = nullptr;
    }
}

int64_t TNativeFile::Read(void* buf, size_t n) {
    DWORD got = 0;
    if (!ReadFile(FHandle, buf, n > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(n), &got,
                  nullptr)) {
        return -1;
    }
    return got;
}

int64_t TNativeFile::ReadAt(int64_t offset, void* buf, size_t n) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(FHandle, buf, n > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(n), &got,
                  &at)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

int64_t TNativeFile::ReadCachedAt(int64_t, void*, size_t) {
    return -1;
}

void TNativeFile::WillNeed(int64_t, int64_t) {}

int64_t TNativeFile::Write(const void* buf, size_t n) {
    DWORD put = 0;
    if (!WriteFile(FHandle, buf, n > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(n), &put,
                   nullptr)) {
        return -1;
    }
    return put;
}

int64_t TNativeFile::Position() const {
    LARGE_INTEGER zero{}, pos{};
    return SetFilePointerEx(FHandle, zero, &pos, FILE_CURRENT) ? pos.QuadPart : -1;
}

bool TNativeFile::Seek(int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    return SetFilePointerEx(FHandle, to, nullptr, FILE_BEGIN);
}

int64_t TNativeFile::Size() const {
    LARGE_INTEGER size{};
    return GetFileSizeEx(FHandle, &size) ? size.QuadPart : -1;
}

bool TNativeFile::Truncate(int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(FHandle, FileEndOfFileInfo, &end, sizeof end);
}

bool TNativeFile::Sync() {
    return FlushFileBuffers(FHandle);
}

bool TNativeFile::SyncData() {
    return FlushFileBuffers(FHandle);
}

bool TNativeFile::SyncFileSystem() {
    // Flushing a whole volume takes administrator rights.
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

std::string LastFileErrorText() {
    return win32::LastErrorText();
}

// A target that another thread or process holds open cannot be replaced on
// Windows; readers of our files hold them only while they read, so this tries
// again for up to two seconds.
bool RenameFileOver(const std::string& from, const std::string& to) {
    const std::wstring wideFrom = win32::Widen(from);
    const std::wstring wideTo = win32::Widen(to);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 200) {
            SetLastError(error);
            return false;
        }
        Sleep(10);
    }
}

bool RemoveFile(const std::string& path) {
    return DeleteFileW(win32::Widen(path).c_str());
}

void SyncDirectory(const std::string&) {
    // MoveFileExW with MOVEFILE_WRITE_THROUGH has already written the rename.
}

TFileOwnership FileOwnershipOf(const std::string&) {
    // A replacement inherits the directory's access rules.
    return {};
}

void SetFileOwnership(const std::string&, const TFileOwnership&) {}

bool FileExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool DirectoryExists(const std::string& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<TFileStamp> FileStampOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (path.empty() ||
        !GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return std::nullopt;
    }
    // FILETIME counts 100 ns ticks from 1601-01-01, 11,644,473,600 s before
    // the Unix epoch of system_clock.
    const int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
    const std::chrono::nanoseconds sinceEpoch((ticks - 116444736000000000LL) * 100);
    return TFileStamp{
        (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
        std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch))};
}

TDirectory::~TDirectory() = default;

void TDirectory::Open(const std::string& path) {
    FPath = IncludeTrailingPathDelimiter(path);
}

std::optional<TFileStamp> TDirectory::StampOf(const std::string& name) const {
    return name.empty() ? std::nullopt : FileStampOf(FPath + name);
}

size_t RaiseOpenFileLimit(size_t) {
    return SIZE_MAX;
}

}  // namespace hox
