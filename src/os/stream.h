// Byte streams for the binary field routines: a memory stream and a file
// stream; whole-file and path helpers. A stream is used by one thread at a
// time; the free functions may be called from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"

namespace hox {

class TStream {
  public:
    virtual ~TStream() = default;
    // Reads exactly n bytes or throws EReadError (the position is then undefined).
    virtual void ReadBuffer(void* buf, size_t n) = 0;
    // Writes n bytes or throws EInOutError.
    virtual void WriteBuffer(const void* buf, size_t n) = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t position) = 0;
    virtual int64_t Size() const = 0;
    int64_t Remaining() const { return Size() - Position(); }
};

class TMemoryStream : public TStream {
  public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : FData(std::move(bytes)) {}
    void ReadBuffer(void* buf, size_t n) override;
    void WriteBuffer(const void* buf, size_t n) override;
    int64_t Position() const override { return FPos; }
    void Seek(int64_t position) override;
    int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
    const std::string& Bytes() const { return FData; }
    std::string TakeBytes() {
        FPos = 0;
        return std::move(FData);
    }

  private:
    std::string FData;
    int64_t FPos = 0;  // 0 <= FPos <= FData.size()
};

// A file; the constructor throws EInOutError when the file cannot be opened.
class TFileStream : public TStream {
  public:
    TFileStream(const std::string& path, TFileMode mode);
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    void ReadBuffer(void* buf, size_t n) override;
    void WriteBuffer(const void* buf, size_t n) override;
    int64_t Position() const override;
    void Seek(int64_t position) override;
    int64_t Size() const override;
    // Pushes written bytes to the device (fsync); throws EInOutError.
    void Flush();

  private:
    std::string FPath;
    TNativeFile FFile;
};

// Whole-file helpers; both throw EInOutError.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Replaces the file as one step (a temporary file beside it, flushed, then
// renamed over it): after a crash the file holds either its old or its new
// bytes, never a part. Throws EInOutError; the old file then stays.
void ReplaceFileBytes(const std::string& path, const std::string& bytes);
// Creates the directory with all missing parents; false when that fails.
bool ForceDirectories(const std::string& path);

// Paths are UTF-8 strings here; std::filesystem takes a plain std::string in
// the ANSI code page on Windows, so paths cross over through these two.
std::filesystem::path Utf8Path(const std::string& path);
std::string PathToUtf8(const std::filesystem::path& path);

// Paths use "/" here; a directory path carries its trailing "/".
std::string IncludeTrailingPathDelimiter(const std::string& dir);
std::string ExtractFilePath(const std::string& path);  // up to and with the last "/"
std::string ExtractFileName(const std::string& path);  // behind the last "/"
// The extension of the last element, from its last "." on; empty when none.
std::string ExtractFileExt(std::string_view path);

}  // namespace hox
