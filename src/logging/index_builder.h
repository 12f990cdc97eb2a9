// Keeping the day indexes (day_index.h) of past days up to date: the months
// that need an index built afresh, building one, and the service's builder
// thread, which does it in the background at low priority. Progress is on
// disk: a restarted builder skips every month whose index is valid.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/datetime.h"

namespace hox {

// The day files of one monitor and month, of days before today.
struct TIndexMonth {
    int32_t MIndex = 0;
    int Year = 0;
    int Month = 0;
    std::vector<int> Days;  // days of the month that have a day file, ascending
};

// Every month with day files of days before today under programDir's
// Log/Monitor/, by monitor, then by month. Any thread.
std::vector<TIndexMonth> ListIndexMonths(const std::string& programDir, TDateTime today);

enum class TIndexState { Valid, Missing, Stale, Damaged };

// Whether the month's index file matches its day files now: Stale when a day
// file was added, removed or changed since it was built, Damaged when it
// cannot be read, is cut short or of another format. Any thread.
TIndexState CheckMonthIndex(const std::string& programDir, const TIndexMonth& month);

// Builds the month's index from its day files and replaces the file.
// EInOutError when it cannot be written. One writer per file at a time.
void RebuildMonthIndex(const std::string& programDir, const TIndexMonth& month);

// The builder thread. Scans at start and then every interval or when asked
// by Rescan, and builds every index that is not valid, one month at a time.
// It lowers its own priority, so that polls, logging and answers go first,
// and catches every error: an index that cannot be built is logged and left
// to the raw reader. Start, Rescan and the counters: any thread; the owner
// destroys it, which stops and joins the thread.
class TIndexBuilder {
  public:
    using TLog = std::function<void(const std::string& text)>;

    TIndexBuilder(std::string programDir, TLog log,
                  std::chrono::milliseconds interval = std::chrono::hours(1), TClock clock = Now);
    ~TIndexBuilder();
    TIndexBuilder(const TIndexBuilder&) = delete;
    TIndexBuilder& operator=(const TIndexBuilder&) = delete;

    // Receives the counters below whenever they change, on the builder's
    // thread; set before Start.
    void SetOnProgress(std::function<void(uint64_t done, uint64_t total)> value) {
        FOnProgress = std::move(value);
    }
    void Start();
    // Makes the thread scan again as soon as it is idle.
    void Rescan();
    // Of the current or last scan: months whose index is done, of those
    // that needed one.
    uint64_t Done() const { return FDone; }
    uint64_t Total() const { return FTotal; }
    // Scans finished since Start.
    uint64_t Scans() const { return FScans; }

  private:
    void Execute(std::stop_token stop);
    void Scan(const std::stop_token& stop);

    const std::string FProgramDir;
    const TLog FLog;
    const std::chrono::milliseconds FInterval;
    const TClock FClock;
    std::function<void(uint64_t done, uint64_t total)> FOnProgress;
    std::atomic<uint64_t> FDone = 0;
    std::atomic<uint64_t> FTotal = 0;
    std::atomic<uint64_t> FScans = 0;
    std::mutex FMu;
    std::condition_variable FWake;  // a rescan, or the stop in the destructor
    bool FRescan = false;           // guarded by FMu
    std::jthread FThread;
};

}  // namespace hox
