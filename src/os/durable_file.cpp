/*
 * Wraps a read-write native file in calls that throw instead of returning false, building each
 * message from the path and LastFileErrorText. Each write, truncation, sync and rename that
 * succeeds is reported to the file trace when tracing is on. SyncFilesTogether tries one
 * file-system sync before falling back to a data sync per file.
 */
#include "os/durable_file.h"

#include "os/errors.h"
#include "os/file_trace.h"

namespace hox {

namespace {

[[noreturn]] void ThrowIo(const std::string& what, const std::string& path) {
    throw EInOutError(what + " \"" + path + "\": " + LastFileErrorText());
}

}  // namespace

TDurableFile::TDurableFile(const std::string& path) : FPath(path) {
    if (!FFile.Open(path, TFileMode::fmOpenReadWrite))
        ThrowIo("Cannot open file", path);
}

int64_t TDurableFile::Size() const {
    const int64_t size = FFile.Size();
    if (size < 0)
        ThrowIo("Cannot stat", FPath);
    return size;
}

void TDurableFile::ReadAt(int64_t offset, void* buf, size_t n) const {
    // A short read counts as a failure, the same as a failed seek. ReadFull returns a short read
    // only at the end of the file.
    if (!FFile.Seek(offset) || FFile.ReadFull(buf, n) != static_cast<int64_t>(n))
        throw EReadError("Stream read error in \"" + FPath + "\"");
}

void TDurableFile::WriteAt(int64_t offset, const void* buf, size_t n) {
    if (!FFile.Seek(offset) || !FFile.WriteFull(buf, n))
        ThrowIo("Cannot write", FPath);
    // The op is recorded only after the write has succeeded, and it carries a copy of the bytes at
    // their offset.
    if (FileOpsTraced())
        TraceFileOp({TFileOpKind::foWrite,
                     FPath,
                     {},
                     offset,
                     std::string(static_cast<const char*>(buf), n)});
}

void TDurableFile::Truncate(int64_t size) {
    if (!FFile.Truncate(size))
        ThrowIo("Cannot truncate", FPath);
    if (FileOpsTraced())
        TraceFileOp({TFileOpKind::foTruncate, FPath, {}, size, {}});
}

void TDurableFile::SyncData() {
    if (!FFile.SyncData())
        ThrowIo("Cannot sync", FPath);
    if (FileOpsTraced())
        TraceFileOp({TFileOpKind::foSync, FPath, {}, 0, {}});
}

void SyncFilesTogether(const std::vector<TDurableFile*>& files) {
    if (files.empty())
        return;
    // The first file's syncfs covers every file on its file system, so one call serves the whole
    // list.
    if (!files.front()->FFile.SyncFileSystem()) {
        // Each file's own sync also names the file that failed.
        for (TDurableFile* file : files)
            file->SyncData();
        return;
    }
    // A foSync for each file is recorded only after syncfs has succeeded.
    if (FileOpsTraced()) {
        for (const TDurableFile* file : files)
            TraceFileOp({TFileOpKind::foSync, file->FPath, {}, 0, {}});
    }
}

void RenameFile(const std::string& from, const std::string& to) {
    if (!RenameFileOver(from, to))
        ThrowIo("Cannot rename \"" + from + "\" to", to);
    if (FileOpsTraced())
        TraceFileOp({TFileOpKind::foRename, from, to, 0, {}});
}

}  // namespace hox
