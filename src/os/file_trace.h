// A trace of the writes that make files durable (TDurableFile, its
// SyncFilesTogether, RenameFile and ReplaceFileBytes), for the tests that
// replay every state a crash can leave behind. Off unless a recorder is set;
// any thread may trace, and the recorder runs on the tracing thread under
// one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hox {

enum class TFileOpKind {
    foWrite,     // Bytes at Offset of Path, not yet durable
    foTruncate,  // Path cut to Offset bytes, not yet durable
    foSync,      // every write and truncation of Path before it is durable
    foRename,    // Path renamed over Target; durable with the next foReplace
    foReplace,   // Path replaced by Bytes as one durable step (ReplaceFileBytes)
};

// One traced operation, recorded once it has succeeded.
struct TFileOp {
    TFileOpKind Kind = TFileOpKind::foWrite;
    std::string Path;
    std::string Target;
    int64_t Offset = 0;
    std::string Bytes;
};

using TFileOpRecorder = std::function<void(const TFileOp&)>;

// Sets the recorder (an empty one ends the trace).
void SetFileOpRecorder(TFileOpRecorder recorder);
// Whether a recorder is set: the writers build an op only then.
bool FileOpsTraced();
// Hands op to the recorder, if there still is one.
void TraceFileOp(const TFileOp& op);

}  // namespace hox
