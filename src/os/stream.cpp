// The streams, the whole-file helpers and the path helpers, on top of the
// native file of file.h.
#include "os/stream.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "os/errors.h"
#include "os/file_trace.h"

namespace hox {

// A request past the end throws before anything is copied or the position moves: 10 bytes with 4
// remaining reads nothing.
void TMemoryStream::ReadBuffer(void* buf, size_t n) {
    if (n > static_cast<size_t>(Remaining()))
        throw EReadError("Stream read error");
    // Returns before memcpy so an empty FData or a null buf is never passed to it.
    if (n == 0)
        return;
    std::memcpy(buf, FData.data() + FPos, n);
    FPos += static_cast<int64_t>(n);
}

// Overwrites at the position and grows FData when the write runs past its end: 4 bytes at position
// 8 of a 10-byte stream give size 12.
void TMemoryStream::WriteBuffer(const void* buf, size_t n) {
    if (n == 0)
        return;
    const size_t end = static_cast<size_t>(FPos) + n;
    if (end > FData.size())
        FData.resize(end);
    std::memcpy(FData.data() + FPos, buf, n);
    FPos = static_cast<int64_t>(end);
}

// The range is 0 to Size inclusive; seeking to Size puts the next write at the end.
void TMemoryStream::Seek(int64_t position) {
    if (position < 0 || position > Size()) {
        throw ERangeError("Stream position " + std::to_string(position) + " out of range");
    }
    FPos = position;
}

// Throws rather than leave an unopened stream; the mode picks "create" or "open" in the message.
TFileStream::TFileStream(const std::string& path, TFileMode mode) : FPath(path) {
    if (!FFile.Open(path, mode)) {
        const char* verb =
            mode == TFileMode::fmCreate ? "Cannot create file \"" : "Cannot open file \"";
        throw EInOutError(verb + path + "\". " + LastFileErrorText());
    }
}

// A negative count is a failed call and carries the system error text; a short count means the
// file ended before n bytes.
void TFileStream::ReadBuffer(void* buf, size_t n) {
    const int64_t got = FFile.ReadFull(buf, n);
    if (got < 0)
        throw EReadError("Stream read error: " + FPath + ": " + LastFileErrorText());
    if (static_cast<size_t>(got) < n)
        throw EReadError("Stream read error");
}

void TFileStream::WriteBuffer(const void* buf, size_t n) {
    if (!FFile.WriteFull(buf, n))
        throw EInOutError("Stream write error: " + FPath + ": " + LastFileErrorText());
}

int64_t TFileStream::Position() const {
    const int64_t position = FFile.Position();
    if (position < 0)
        throw EInOutError("Cannot get position of " + FPath + ": " + LastFileErrorText());
    return position;
}

// Negative positions are refused before reaching the file.
void TFileStream::Seek(int64_t position) {
    if (position < 0 || !FFile.Seek(position)) {
        throw EInOutError("Cannot seek to " + std::to_string(position) + " in " + FPath);
    }
}

int64_t TFileStream::Size() const {
    const int64_t size = FFile.Size();
    if (size < 0)
        throw EInOutError("Cannot get size of " + FPath + ": " + LastFileErrorText());
    return size;
}

void TFileStream::Flush() {
    if (!FFile.Sync())
        throw EInOutError("Cannot flush " + FPath + ": " + LastFileErrorText());
}

// Sized from the file's length first; if fewer bytes can be read, ReadBuffer throws on the short
// read.
std::string ReadFileBytes(const std::string& path) {
    TFileStream file(path, TFileMode::fmOpenRead);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    TFileStream file(path, TFileMode::fmCreate);
    file.WriteBuffer(bytes.data(), bytes.size());
}

// Writes and flushes path + ".tmp", then renames it over path, so path is replaced only once the
// new content is complete.
void ReplaceFileBytes(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".tmp";
    // A failure while writing removes the temporary file and rethrows, leaving path untouched.
    try {
        TFileStream file(temp, TFileMode::fmCreate);
        file.WriteBuffer(bytes.data(), bytes.size());
        file.Flush();
    } catch (...) {
        RemoveFile(temp);
        throw;
    }
    if (!RenameFileOver(temp, path)) {
        // Read before RemoveFile, which could change the last error.
        const std::string error = LastFileErrorText();
        RemoveFile(temp);
        throw EInOutError("Cannot replace file \"" + path + "\". " + error);
    }
    // The rename itself is durable only once the directory is flushed.
    SyncDirectory(ExtractFilePath(path));
    // Traced only after the replacement succeeded.
    if (FileOpsTraced())
        TraceFileOp({TFileOpKind::foReplace, path, {}, 0, bytes});
}

// Creates any missing parents too; true only if the directory exists afterwards, so a file already
// at path gives false.
bool ForceDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(Utf8Path(path), ec);
    return !ec && DirectoryExists(path);
}

// Builds from UTF-8 bytes through u8string, so non-ASCII names are not read in a local code page.
std::filesystem::path Utf8Path(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string IncludeTrailingPathDelimiter(const std::string& dir) {
    // An empty directory stays empty (the current directory), never "/".
    if (dir.empty() || dir.back() == '/')
        return dir;
    return dir + '/';
}

// Keeps the trailing slash: "a/b.txt" gives "a/", and a bare name gives "".
std::string ExtractFilePath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "a/b.txt" gives "b.txt"; a path ending in "/" gives "".
std::string ExtractFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot in a directory name is no extension: "a.d/file" gives "", while "a/file.tar.gz" gives
// ".gz".
std::string ExtractFileExt(std::string_view path) {
    const size_t element = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (element != std::string_view::npos && dot < element)) {
        return {};
    }
    return std::string(path.substr(dot));
}

}  // namespace hox
