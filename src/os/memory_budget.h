// TMemoryBudget: a bound on the memory that concurrent large answers
// (pictures, large pages, PHP output) hold at once, so that a few big
// requests cannot exhaust a small machine. A request takes a share before it
// builds its answer and gives it back when the answer has gone out. Every
// method may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace hox {

class TMemoryBudget {
  public:
    // A share of the budget; destroying it gives the bytes back.
    class TShare;

    explicit TMemoryBudget(uint64_t totalBytes) : FTotal(totalBytes) {}
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    // A share of `bytes`, waiting up to `wait` for others to give theirs
    // back; null when the time is up. A request larger than the whole budget
    // gets it all, once nobody else holds any: it may still run, alone. The
    // share may outlive the budget's owner no longer than the budget itself.
    std::unique_ptr<TShare> Take(uint64_t bytes, std::chrono::milliseconds wait);

    uint64_t Total() const { return FTotal; }
    uint64_t InUse() const;

  private:
    void Give(uint64_t bytes);

    const uint64_t FTotal;
    mutable std::mutex FMu;
    std::condition_variable FFreed;
    uint64_t FInUse = 0;  // guarded by FMu; at most FTotal
};

class TMemoryBudget::TShare {
  public:
    TShare(TMemoryBudget& budget, uint64_t bytes) : FBudget(budget), FBytes(bytes) {}
    ~TShare() { FBudget.Give(FBytes); }
    TShare(const TShare&) = delete;
    TShare& operator=(const TShare&) = delete;

  private:
    TMemoryBudget& FBudget;
    const uint64_t FBytes;
};

// The memory the machine has, in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// 256 MiB, or a quarter of the machine's memory when that is less.
uint64_t DefaultMemoryBudget();

}  // namespace hox
