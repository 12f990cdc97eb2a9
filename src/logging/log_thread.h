// Monitor logging: the logging thread, which owns the day summary, restores
// the day files at start and changes the day. The folder also holds the day
// files (day_file.h) and the day summary (day_summary.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "formats/datetime.h"
#include "logging/day_summary.h"
#include "monitor/monitor_list.h"
#include "os/thread.h"

namespace hox {

// Receives the logging thread's log texts on the main thread; may be empty.
using TOnProgramLog = std::function<void(void* sender, const std::string& logText)>;

// The logging thread. Owns a copy of the logged monitors' indices, the daily
// summary and a copy of the monitor list. AddEntry runs on the caller's
// thread (the main thread) and is serialised with the thread's own work by
// one mutex; it is ignored before the summary exists and after the thread has
// ended. The owner destroys the object, which ends and joins the thread.
class TLogThread {
  public:
    // Path is the program directory with its trailing "/". LoggedMonitors are
    // the indices whose day files are restored at start. Clock gives "now"
    // for samples, the day and log texts.
    TLogThread(std::string path, std::vector<int32_t> loggedMonitors, TClock clock = Now);
    ~TLogThread();
    TLogThread(const TLogThread&) = delete;
    TLogThread& operator=(const TLogThread&) = delete;

    // Set before Start. The handler runs on the main thread while the logging
    // thread waits: the main thread must not destroy a thread with a handler.
    void SetOnProgramLog(TOnProgramLog value) { FOnProgramLog = std::move(value); }
    void Start();
    // The longest the thread sleeps between two looks at the day; it wakes
    // at midnight in any case. A minute unless set before Start: a clock
    // that is set or jumps (NTP after boot) is noticed within it.
    void SetDayCheckInterval(std::chrono::milliseconds value) { FDayCheckInterval = value; }
    // How long the samples of AddEntry may wait for their sync (see
    // TDaySummary::SetSyncInterval); every call syncs unless set before Start.
    void SetSyncInterval(std::chrono::milliseconds value) { FSyncInterval = value; }
    // Asks the thread to end; it notices at once.
    void Terminate();
    // Terminate, then wait up to Limit; true when the thread has ended.
    bool Stop(std::chrono::milliseconds limit);
    // Waits up to Limit until the day files of the logged monitors are restored and
    // AddEntry takes effect; false when that did not happen in time or the
    // thread has ended.
    bool WaitReady(std::chrono::milliseconds limit);

    // Logs the current values of all monitors (copied first) and brings the
    // day files up to date; the samples are durable when it returns, unless
    // a sync interval holds them back. Errors of the file layer reach the caller; the
    // samples stay in memory and the next call writes them. Once the thread
    // is asked to end, the call writes no further day file and says how many
    // it left.
    void AddEntry(const TMonitorList& monitorList);
    // OnProgramLog with this thread as Sender, on the main thread.
    void DoProgramLog(const std::string& logText);

  private:
    void Execute(std::stop_token stop);
    void Log(const std::string& message);
    // Outside FLock: logging waits for the main thread, which may be in AddEntry.
    void LogNotes(const std::vector<std::string>& notes);
    // With FLock held: a new day makes the old day's files durable and
    // complete, then starts an empty summary.
    void CheckDayChange();
    void SetState(bool& flag);

    const std::string FPath;
    const std::vector<int32_t> FLoggedMonitors;
    const TClock FClock;
    TOnProgramLog FOnProgramLog;
    std::chrono::milliseconds FDayCheckInterval{60000};
    std::chrono::milliseconds FSyncInterval{0};

    std::mutex FLock;                          // guards FDaySummary and FMonitorList
    std::unique_ptr<TDaySummary> FDaySummary;  // exists while Execute runs
    std::unique_ptr<TMonitorList> FMonitorList;

    std::mutex FStateLock;  // guards the two flags below
    std::condition_variable_any FStateChanged;
    bool FReady = false;     // day files restored
    bool FFinished = false;  // Execute has returned
    TStopSleep FSleep;       // Execute's wait between day checks; Terminate wakes it
    std::jthread FThread;
};

}  // namespace hox
