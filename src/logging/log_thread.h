// The logging side: the daily summary (the current day's samples of every
// logged monitor, one TDayLog per monitor index) and the logging thread
// that owns it, restores the day files at start and changes the day.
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

#include "config/settings.h"
#include "logging/day_file.h"
#include "monitor/monitor_list.h"
#include "platform/datetime.h"

namespace hox {

// One day of samples for every logged monitor and the directory of their day
// files. Owns its lists. Used by one thread at a time (TLogThread guards it).
class TDaySummary {
  public:
    // Clock stamps the samples of AddMonitorValues.
    explicit TDaySummary(TClock Clock = Now);
    TDaySummary(const TDaySummary&) = delete;
    TDaySummary& operator=(const TDaySummary&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Throws ERangeError outside 0..Count()-1.
    TDayLog* Items(int i) const;
    TDayLog* Add(std::unique_ptr<TDayLog> list);
    void Clear() { FItems.clear(); }

    // The day of the summary; only its calendar date matters.
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime value) { FDate = value; }
    // The base directory (program directory, trailing "/") of the day files.
    const std::string& Directory() const { return FDirectory; }

    // The first list of that monitor index, or nullptr.
    TDayLog* ListOfIndex(int32_t value) const;
    // The list of MIndex; a new one continues the monitor's day file of the
    // summary's day when that exists. A day file that cannot be read is kept
    // aside as ".damaged" by the next save, and the list starts empty.
    TDayLog* DayListOfIndex(int32_t MIndex);
    // One sample per monitor, Wert x Faktor, stamped now.
    void AddMonitorValues(const TMonitorList& MonitorList);

    // Both store a non-empty Directory first and create it when missing; when
    // that fails they do nothing. LoadFromDirectory reloads every list from
    // its day file (unreadable files as in DayListOfIndex). SaveToDirectory
    // brings every day file up to date with TDayLog::SaveChanges; a file
    // that fails does not keep the others from being written, and the first
    // error is rethrown at the end.
    void LoadFromDirectory(const std::string& Directory = "");
    void SaveToDirectory(const std::string& Directory = "");

    // The day file of monitor MIndex for the summary's day.
    std::string DayFileOf(int32_t MIndex) const;

  private:
    void LoadDayFile(TDayLog& list);

    std::vector<std::unique_ptr<TDayLog>> FItems;  // no null entries
    std::string FDirectory;
    TDateTime FDate = 0.0;
    TClock FClock;
};

// Receives the logging thread's log texts on the main thread; may be empty.
using TOnProgramLog = std::function<void(void* Sender, const std::string& LogText)>;

// The logging thread. Owns a copy of the settings, the daily summary and a
// copy of the monitor list. AddEntry runs on the caller's thread (the main
// thread) and is serialised with the thread's own work by one mutex; it is
// ignored before the summary exists and after the thread has ended. The
// owner destroys the object, which ends and joins the thread.
class TLogThread {
  public:
    // Path is the program directory with its trailing "/". Clock gives "now"
    // for samples, the day and log texts.
    TLogThread(std::string Path, const TSettings& Settings, TClock Clock = Now);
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
    // Asks the thread to end; it notices at once.
    void Terminate();
    // Terminate, then wait up to Limit; true when the thread has ended.
    bool Stop(std::chrono::milliseconds Limit);
    // Waits up to Limit until the day files of MonitorListe are restored and
    // AddEntry takes effect; false when that did not happen in time or the
    // thread has ended.
    bool WaitReady(std::chrono::milliseconds Limit);

    // Logs the current values of all monitors (copied first) and brings the
    // day files up to date. Errors of the file layer reach the caller; the
    // samples stay in memory and the next call writes them.
    void AddEntry(const TMonitorList& MonitorList);
    // OnProgramLog with this thread as Sender, on the main thread.
    void DoProgramLog(const std::string& LogText);

  private:
    void Execute(std::stop_token stop);
    void Log(const std::string& Message);
    // With FLock held: a new day starts an empty summary.
    void CheckDayChange();
    void SetState(bool& flag);

    const std::string FPath;
    TSettings FSettings;
    const TClock FClock;
    TOnProgramLog FOnProgramLog;
    std::chrono::milliseconds FDayCheckInterval{60000};

    std::mutex FLock;                          // guards FDaySummary and FMonitorList
    std::unique_ptr<TDaySummary> FDaySummary;  // exists while Execute runs
    std::unique_ptr<TMonitorList> FMonitorList;

    std::mutex FStateLock;  // guards the two flags below
    std::condition_variable_any FStateChanged;
    bool FReady = false;     // day files restored
    bool FFinished = false;  // Execute has returned
    std::jthread FThread;
};

}  // namespace hox
