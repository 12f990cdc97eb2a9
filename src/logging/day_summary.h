// The day summary: the current day's samples of every logged monitor, one
// TDayLog per monitor index, and the directory of their day files.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/datetime.h"
#include "logging/day_file.h"
#include "monitor/monitor_list.h"

namespace hox {

// One day of samples for every logged monitor and the directory of their day
// files. Owns its lists. Used by one thread at a time (TLogThread guards it).
class TDaySummary {
  public:
    // Clock stamps the samples of AddMonitorValues.
    explicit TDaySummary(TClock clock = Now);
    TDaySummary(const TDaySummary&) = delete;
    TDaySummary& operator=(const TDaySummary&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Throws ERangeError outside 0..Count()-1.
    TDayLog* Items(int i) const;
    TDayLog* Add(std::unique_ptr<TDayLog> list);
    void Clear();

    // The day of the summary; only its calendar date matters.
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime value) { FDate = value; }
    // The base directory (program directory, trailing "/") of the day files.
    const std::string& Directory() const { return FDirectory; }

    // The first list of that monitor index, or nullptr; constant time.
    TDayLog* ListOfIndex(int32_t value) const;
    // The list of MIndex; a new one continues the monitor's day file of the
    // summary's day when that exists. A day file that cannot be read is kept
    // aside as ".damaged" by the next save, and the list starts empty.
    TDayLog* DayListOfIndex(int32_t mIndex);
    // One sample per monitor, value x factor, stamped now. A stop request
    // leaves the monitors after it without a sample: a new list may cost a
    // look at the disk.
    void AddMonitorValues(const TMonitorList& monitorList, std::stop_token stop = {});

    // Both store a non-empty Directory first and create it when missing; when
    // that fails they do nothing. LoadFromDirectory reloads every list from
    // its day file (unreadable files as in DayListOfIndex). SaveToDirectory
    // writes what every day file lacks (TDayLog::WriteChanges) and, when the
    // sync interval is over, makes all of it durable with one sync; a file
    // that fails does not keep the others from being written, and the first
    // error is rethrown at the end. The day files stay open between saves. A
    // stop request ends the writing between two files, since a new file
    // costs a flush to the disk: the result is the number of lists then left
    // unsaved (0 when all were done). When the count interval is over too,
    // the counts in the headers follow the synced records, to be synced with
    // the next save.
    void LoadFromDirectory(const std::string& directory = "");
    int SaveToDirectory(const std::string& directory = "", std::stop_token stop = {});
    // The sync and the counts of SaveToDirectory alone, for the owner's
    // timer: written samples wait no longer than the sync interval even
    // when no save follows. EInOutError.
    void SyncIfDue();
    // For the day's end and the stop: makes every written sample durable,
    // brings the counts up to date and syncs them, and closes the day files.
    // Failures become notes; nothing throws.
    void Flush();

    // How long written samples may wait for their sync: a power cut loses at
    // most that much, a crash of the service nothing. Zero (the default)
    // syncs at every save.
    void SetSyncInterval(std::chrono::milliseconds value) { FSyncInterval = value; }

    // The notes of every list (see TDayLog::TakeNotes), taken.
    std::vector<std::string> TakeNotes();

    // The day file of monitor MIndex for the summary's day.
    std::string DayFileOf(int32_t mIndex) const;

  private:
    void LoadDayFile(TDayLog& list);
    // Syncs the unsynced day files at once; on failure each list rewrites
    // its whole file at its next save, since what the kernel dropped is not
    // known. EInOutError.
    void SyncAll();
    // Whether interval has passed since last; a clock set back makes it so.
    bool Due(TDateTime last, std::chrono::milliseconds interval) const;

    std::vector<std::unique_ptr<TDayLog>> FItems;  // no null entries
    // Each MIndex of FItems to its first list there. A list's MIndex stays
    // what it was when it was added: only the summary restores it after a load.
    std::unordered_map<int32_t, TDayLog*> FByIndex;
    std::string FDirectory;
    TDateTime FDate = 0.0;
    TClock FClock;
    std::chrono::milliseconds FSyncInterval{0};
    TDateTime FLastSync = 0.0;  // of the clock; 0: none yet
    TDateTime FLastCount = 0.0;
    std::vector<std::string> FNotes;  // of Flush, see TakeNotes
};

}  // namespace hox
