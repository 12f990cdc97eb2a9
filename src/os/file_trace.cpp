#include "os/file_trace.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace hox {

namespace {

std::mutex gRecorderLock;  // guards gRecorder
TFileOpRecorder gRecorder;
// Lets the writers of a running service, which is never traced, pass
// without the lock.
std::atomic<bool> gTracing{false};

}  // namespace

void SetFileOpRecorder(TFileOpRecorder recorder) {
    std::lock_guard<std::mutex> lock(gRecorderLock);
    gTracing = static_cast<bool>(recorder);
    gRecorder = std::move(recorder);
}

bool FileOpsTraced() {
    return gTracing;
}

void TraceFileOp(const TFileOp& op) {
    std::lock_guard<std::mutex> lock(gRecorderLock);
    if (gRecorder)
        gRecorder(op);
}

}  // namespace hox
