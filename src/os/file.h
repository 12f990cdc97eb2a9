// The native file: one open file of the operating system (a descriptor on
// Linux, a HANDLE on Windows) with the few primitives that the file stream,
// the durable file and ReplaceFileBytes are built from. Paths are UTF-8. An
// object is used by one thread at a time; the free functions by any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hox {

enum class TFileMode {
    fmOpenRead,       // existing file, read only
    fmCreate,         // create or truncate, read and write
    fmOpenReadWrite,  // existing file, read and write, position 0
};

// Every call that fails returns false or -1 and leaves the reason for
// LastFileErrorText; none throws.
class TNativeFile {
  public:
    TNativeFile() = default;
    ~TNativeFile() { Close(); }
    TNativeFile(const TNativeFile&) = delete;
    TNativeFile& operator=(const TNativeFile&) = delete;

    // Opens the file, never a directory. It stays shared for reading, writing
    // and deletion, as POSIX files are, and is not inherited by child
    // processes.
    bool Open(const std::string& path, TFileMode mode);
    void Close();

    // One transfer at the position: the bytes moved, 0 from Read at the end.
    int64_t Read(void* buf, size_t n);
    int64_t Write(const void* buf, size_t n);
    // As many transfers as it takes: fewer than n bytes only at the end.
    int64_t ReadFull(void* buf, size_t n);
    bool WriteFull(const void* buf, size_t n);
    // ReadFull at an offset, in one system call where one transfer does it
    // (pread); the position afterwards is unspecified.
    int64_t ReadFullAt(int64_t offset, void* buf, size_t n);
    // ReadFullAt of what the system holds in memory already, without waiting
    // for the device: fewer bytes than asked for (0 for none) where some are
    // not held; -1 on an error or where the system cannot tell (Windows).
    int64_t ReadCachedAt(int64_t offset, void* buf, size_t n);
    // Tells the system that bytes offset .. offset + n - 1 will be read soon,
    // so that it fetches them in the background, many such ranges at once;
    // a hint only, which does nothing where the system takes none (Windows).
    void WillNeed(int64_t offset, int64_t n);

    int64_t Position() const;
    bool Seek(int64_t position);
    int64_t Size() const;
    bool Truncate(int64_t size);
    // Waits until the written bytes and the file's length (SyncData) or all
    // of its metadata (Sync) are on the device.
    bool Sync();
    bool SyncData();
    // Waits until every write to the file system that holds the file is on
    // the device, at the cost of one journal commit for all of them (syncfs).
    // False when that fails or the system has no such call (Windows): the
    // caller then syncs each file.
    bool SyncFileSystem();

  private:
    int64_t ReadAt(int64_t offset, void* buf, size_t n);

#ifdef _WIN32
    void* FHandle = nullptr;
#else
    int FFd = -1;
#endif
};

// The system's text for the last failure of a file call on this thread.
std::string LastFileErrorText();

// Renames a file over another as one step.
bool RenameFileOver(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
// Makes the renames done in the directory durable; a no-op where renames
// write through.
void SyncDirectory(const std::string& dir);

// The owner, group and permission bits of a file, so that a file replaced by
// rename can get them back; Known is false where the file or the system has
// none (Windows).
struct TFileOwnership {
    bool Known = false;
    uint32_t Owner = 0;
    uint32_t Group = 0;
    uint32_t Mode = 0;
};
TFileOwnership FileOwnershipOf(const std::string& path);
// Gives the file what ownership says, as far as the process may (only root
// may give a file away); an unknown ownership changes nothing.
void SetFileOwnership(const std::string& path, const TFileOwnership& ownership);

bool FileExists(const std::string& path);  // a regular file, not a directory
bool DirectoryExists(const std::string& path);

// What one look at a regular file tells of its contents: its size and when it
// was last written, to the file system's resolution. Two equal stamps mean an
// unchanged file, unless it was written twice within one tick of that clock
// without changing its size.
struct TFileStamp {
    int64_t Size = 0;
    std::chrono::system_clock::time_point Modified;

    bool operator==(const TFileStamp&) const = default;
};
// The stamp of a regular file; nothing when there is none (missing, a
// directory, no access). One system call.
std::optional<TFileStamp> FileStampOf(const std::string& path);

// A directory held open, so that the stamps of many files in it cost a
// lookup of their names alone rather than of the whole path each. Open and
// close on one thread; StampOf from any number at once.
class TDirectory {
  public:
    TDirectory() = default;
    ~TDirectory();
    TDirectory(const TDirectory&) = delete;
    TDirectory& operator=(const TDirectory&) = delete;

    // Names the directory at path (with or without a trailing delimiter);
    // where it cannot be held open, StampOf looks up whole paths.
    void Open(const std::string& path);
    // As FileStampOf for the file called name in the directory.
    std::optional<TFileStamp> StampOf(const std::string& name) const;

  private:
    std::string FPath;  // with a trailing delimiter
#ifndef _WIN32
    int FFd = -1;
#endif
};

// Raises the process's limit of open descriptors towards `wanted`, as far as
// its hard limit allows (never lowers it), and returns the limit then in
// force; SIZE_MAX where the system sets none (Windows).
size_t RaiseOpenFileLimit(size_t wanted);

}  // namespace hox
