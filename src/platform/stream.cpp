// The memory stream, the whole-file helpers and the path helpers; the file
// stream itself is in stream_posix.cpp and stream_win.cpp.
#include "platform/stream.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/errors.h"

namespace hox {

void TMemoryStream::ReadBuffer(void* buf, size_t n) {
    // A stream too short for n throws before anything is copied, so the position stays where it
    // was.
    if (n > static_cast<size_t>(Remaining()))
        throw EReadError("Stream read error");
    if (n == 0)
        return;
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += static_cast<int64_t>(n);
}

void TMemoryStream::WriteBuffer(const void* buf, size_t n) {
    if (n == 0)
        return;
    // Writing past the end grows the buffer: at position 2 of 4 bytes, writing 5 bytes makes it 7
    // long and leaves the position at 7.
    const size_t end = static_cast<size_t>(pos_) + n;
    if (end > data_.size())
        data_.resize(end);
    std::memcpy(data_.data() + pos_, buf, n);
    pos_ = static_cast<int64_t>(end);
}

void TMemoryStream::Seek(int64_t position) {
    // Position Size() is allowed; it is the end of the data.
    if (position < 0 || position > Size()) {
        throw ERangeError("Stream position " + std::to_string(position) + " out of range");
    }
    pos_ = position;
}

std::string ReadFileBytes(const std::string& path) {
    TFileStream file(path, TFileMode::fmOpenRead);
    // The size is taken once from the open file; if the file shrinks before the read, ReadBuffer
    // throws.
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    TFileStream file(path, TFileMode::fmCreate);
    file.WriteBuffer(bytes.data(), bytes.size());
}

bool ForceDirectories(const std::string& path) {
    if (path.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(Utf8Path(path), ec);
    // create_directories reports no error when the directory already exists, so that counts as
    // success; the final check makes true mean a directory is there.
    return !ec && DirectoryExists(path);
}

std::filesystem::path Utf8Path(const std::string& path) {
    // The bytes are taken as UTF-8, not in the system's narrow encoding.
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

std::string ExtractFilePath(const std::string& path) {
    const size_t slash = path.rfind('/');
    // The slash stays: "a/b/c.txt" gives "a/b/", and "c.txt" gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "a/b/" gives an empty name, and only '/' separates.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace hox
