// Crash-safe updates in place for files that grow at their end: one open file
// with positional reads and writes, truncation and data syncs (whole files are
// replaced with ReplaceFileBytes of stream.h). An object is used by one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "os/file.h"

namespace hox {

// An existing file opened for reading and writing in place.
class TDurableFile {
  public:
    // Throws EInOutError when the file does not exist or cannot be opened.
    explicit TDurableFile(const std::string& path);
    TDurableFile(const TDurableFile&) = delete;
    TDurableFile& operator=(const TDurableFile&) = delete;

    int64_t Size() const;
    // Reads exactly n bytes at offset; EReadError when the file is shorter.
    void ReadAt(int64_t offset, void* buf, size_t n) const;
    // Writes n bytes at offset; EInOutError.
    void WriteAt(int64_t offset, const void* buf, size_t n);
    // Cuts the file to size bytes; EInOutError.
    void Truncate(int64_t size);
    // Waits until the written bytes and the file length are on the device
    // (fdatasync); EInOutError.
    void SyncData();

  private:
    friend void SyncFilesTogether(const std::vector<TDurableFile*>& files);

    std::string FPath;
    // Read at an offset moves the position, which no other call relies on.
    mutable TNativeFile FFile;
};

// Makes the writes to files of one directory durable at once: one syncfs
// where the system has it, since a data sync per file commits the file
// system's journal once per file; each file's SyncData otherwise.
// EInOutError.
void SyncFilesTogether(const std::vector<TDurableFile*>& files);

// Renames a file, replacing an existing target; EInOutError.
void RenameFile(const std::string& from, const std::string& to);

}  // namespace hox
