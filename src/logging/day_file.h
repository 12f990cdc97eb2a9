// The daily monitor log files: one binary file per monitor and day holding the
// samples (time stamp, monitor index, value) of that day, version 1, in the
// field encoding of formats/field_codec.h. TDayLog reads and writes one such file.
//
// Threads: a list is used by one thread at a time. Files are never locked:
// appends write the records before the count that covers them, so a reader
// on another thread always finds a complete prefix of the day.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/datetime.h"
#include "os/stream.h"

namespace hox {

class TDurableFile;

// The day file of monitor MIndex for the day of Date under the base directory
// Base (the program directory): Base + "Log/Monitor/" + MIndex + "_" +
// "yyyy_mm_dd" + "_Monitor.log".
std::string DayFileName(const std::string& base, int32_t mIndex, TDateTime date);
// The directory of the day files under base, with a trailing delimiter, and
// a day file's name in it: DayFileName is the two together.
std::string DayFileDirectory(const std::string& base);
std::string DayFileBaseName(int32_t mIndex, TDateTime date);

// The monitor and day of a day file's name (the last element alone, as
// DayFileName writes it); false for any other name.
bool ParseDayFileName(std::string_view name, int32_t& mindex, TDateTime& day);

// A day file found in the directory: its monitor and day number.
struct TDayFileKey {
    int32_t MIndex = 0;
    int64_t Day = 0;
    auto operator<=>(const TDayFileKey&) const = default;
};

// Every day file under the program directory's Log/Monitor/, ordered by
// monitor, then day; one read of the directory. Any thread.
std::vector<TDayFileKey> ListDayFiles(const std::string& base);

// Up to this many days, the days of a range are probed one by one for their
// day files; a longer range (up to a hundred years) lists the directory once
// instead of probing tens of thousands of names.
inline constexpr int64_t kProbeDaysUpTo = 400;

// The days from first to last (day numbers) that may have a day file of
// monitor mIndex, ascending: every day of a range of kProbeDaysUpTo days or
// fewer, else those ListDayFiles finds. The caller still reads or probes each.
std::vector<int64_t> DayFileCandidates(const std::string& base, int32_t mIndex, int64_t first,
                                       int64_t last);

// DayFileCandidates for several monitors over one range, with at most one
// read of the directory for all of them. One thread.
class TDayFileCandidates {
  public:
    TDayFileCandidates(std::string base, std::vector<int32_t> mIndexes, int64_t first,
                       int64_t last);
    // The candidates of mIndex, which must be one of those named.
    std::vector<int64_t> Of(int32_t mIndex);

  private:
    std::string FBase;
    std::vector<int32_t> FMIndexes;
    int64_t FFirst;
    int64_t FLast;
    // The day files of the named monitors in the range, ordered; read with
    // the first long range asked for.
    std::optional<std::vector<TDayFileKey>> FListed;
};

// One sample of one monitor.
class TLogSample {
  public:
    TLogSample() = default;
    TLogSample(TDateTime dateTime, int32_t mIndex, double value)
        : FDateTime(dateTime), FMIndex(mIndex), FValue(value) {}

    TDateTime DateTime() const { return FDateTime; }
    int32_t MIndex() const { return FMIndex; }
    double Value() const { return FValue; }
    void SetDateTime(TDateTime value) { FDateTime = value; }
    void SetMIndex(int32_t value) { FMIndex = value; }
    void SetValue(double value) { FValue = value; }

    // Writes one record (DateTime, Integer, Float); a null st writes nothing.
    void WriteToStream(TStream* st) const;

  private:
    TDateTime FDateTime = 0.0;  // local time the sample was taken
    int32_t FMIndex = 0;
    double FValue = 0.0;  // for live samples: value x factor of the monitor
};

// The header of a day file: version, day, monitor number and the count of
// records that follow. Every version has the same record layout.
struct TDayFileHeader {
    int32_t Version = 0;
    TDateTime Date = 0.0;
    int32_t MIndex = 0;
    int32_t Count = 0;
};

// One counted record as the reader met it: Sample when it could be read,
// otherwise Problem says why.
struct TDayFileRecord {
    int32_t Number = 0;  // its place among the records, from 0
    // Found behind the counted records: a complete record of the file's day
    // and monitor, which an append wrote but whose count did not follow.
    bool BehindCount = false;
    int64_t Offset = 0;  // where it starts in the file
    const TLogSample* Sample = nullptr;
    const char* Problem = nullptr;
};

// What a read of a whole day file found.
struct TDayFileRead {
    TDayFileHeader Header;
    int32_t Damaged = 0;  // counted records that could not be read
    int32_t Missing = 0;  // counted records behind the end of the file
    int32_t Behind = 0;   // well-formed records behind the counted ones
    int64_t Tail = 0;     // bytes behind the last record read
};

// The one reader of day files, for the logging, the graphs and hoxmonctl.
// Reads the header of a day file's bytes, then calls onRecord for each counted
// record in file order, readable or not, and stops where no further record
// can be read, so that a count larger than the file costs no more than its
// bytes. Behind the counted records it goes on while it finds complete
// records of the header's day and monitor with a value text of sane length
// (BehindCount); what follows them is the tail. A header that is cut short or holds an invalid date
// throws EReadError or EConvertError. Pure; any thread.
TDayFileRead ReadDayFile(std::string bytes,
                         const std::function<void(const TDayFileRecord&)>& onRecord);

// The record count that the header of a day file's bytes states, or 0 when
// they are shorter than a header: a size to reserve, not a promise.
int32_t DayFileCountOf(std::string_view bytes);

// The samples of one monitor for one day, in the order added or loaded, and
// the day file they belong to.
class TDayLog {
  public:
    static constexpr int32_t kFileVersion = 1;
    static constexpr int64_t kCountOffset = 20;

    // Clock stamps the samples of AddLogEntry.
    explicit TDayLog(TClock clock = Now);
    ~TDayLog();
    TDayLog(const TDayLog&) = delete;
    TDayLog& operator=(const TDayLog&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Throws ERangeError outside 0..Count()-1.
    const TLogSample& Items(int i) const;
    std::vector<TLogSample>::const_iterator begin() const { return FItems.begin(); }
    std::vector<TLogSample>::const_iterator end() const { return FItems.end(); }
    void Add(const TLogSample& sample);
    void Clear();

    // Changing Date or MIndex makes the next SaveChanges write the whole file.
    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime value);
    int32_t MIndex() const { return FMIndex; }
    void SetMIndex(int32_t value);
    // The file last loaded or saved.
    const std::string& Filename() const { return FFilename; }

    // Appends a sample stamped with the clock's current time.
    void AddLogEntry(int32_t mIndex, double value);
    // The largest value, but at least 0.0; the smallest, but at most 9999.0.
    double GetMaxValue() const;
    double GetMinValue() const;

    // Writes the whole list as a day file: header (version 1, Date, MIndex,
    // count) and every sample. The file is replaced atomically, so a crash
    // leaves the old or the new file. An empty Filename means the stored one.
    // Directories that cannot be created make it write nothing, silently; a
    // name without a directory part and a failing write throw EInOutError.
    void SaveToFile(const std::string& filename = "");

    // Reads a day file; a missing file changes nothing. ClearList false appends
    // behind the samples held. Damaged records are dropped, a truncated file
    // yields its complete records and whole records behind the count are kept
    // (ReadDayFile); a header error (file shorter than 24 bytes,
    // invalid date) throws EReadError or EConvertError, and a file that cannot
    // be read EInOutError. With ClearList, a file that lost records this way
    // is remembered, so that SaveChanges keeps it (see there).
    void LoadFromFile(const std::string& filename, bool clearList);

    // Brings the day file up to date with the list, writing only what it
    // lacks: when the file holds exactly the list's first samples (as saved or
    // loaded by this list), the new records are appended, synced, and only
    // then the count at offset 20 is updated; a tail left behind the records
    // by a crash is cut off first, after a copy of the file to Filename +
    // ".damaged". Otherwise the whole file is written with SaveToFile, after
    // moving a file that held records this list could not read to Filename +
    // ".damaged". Same errors as SaveToFile; after an
    // error the unsaved samples are written by the next call. The file is
    // closed again: the next call looks at it afresh.
    void SaveChanges(const std::string& filename = "");

    // SaveChanges in steps, for an owner that makes many day files durable
    // at once and writes their counts seldom. WriteChanges writes what the
    // file lacks as SaveChanges does, but appended records stay unsynced and
    // the count as it was; the file stays open, and the next call appends to
    // it without looking at it again, so nothing else may write it meanwhile.
    void WriteChanges(const std::string& filename = "");
    // The open file when it holds unsynced writes (records or the count),
    // or nullptr; valid until the next call of this list.
    TDurableFile* UnsyncedFile() const;
    // The owner has synced UnsyncedFile: its writes are durable.
    void MarkSynced();
    // The owner's sync of UnsyncedFile failed: what it held may be lost, so
    // the next write rewrites the whole file.
    void SyncFailed();
    // Writes the count of the synced records when the file states fewer.
    // The count is not synced: a crash may leave the old
    // count, behind which the reader keeps the records (ReadDayFile).
    void WriteCount();
    void CloseFile();

    // What LoadFromFile found wrong with the file and what SaveChanges set
    // aside, one line each, naming the file; taken lines are cleared. The
    // owner logs them: a repaired or cut day file must not go unnoticed.
    std::vector<std::string> TakeNotes();

  private:
    // Switches to another file; what was known about the old one is dropped.
    void TargetFile(const std::string& filename);
    std::string Serialize() const;
    // Opens FFilename for appending when it holds what the list saved.
    bool OpenForAppend();
    void AppendRecords();
    void NoteRead(const TDayFileRead& read);

    std::vector<TLogSample> FItems;
    std::string FFilename;
    TDateTime FDate = 0.0;  // only the calendar day matters
    int32_t FMIndex = 0;
    TClock FClock;
    // What the file FFilename holds: its first FSavedBytes bytes are exactly
    // what SaveToFile writes for FItems[0 .. FSavedCount). -1: not known.
    int FSavedCount = -1;
    int64_t FSavedBytes = 0;
    // Of the saved records, the first FSyncedCount are durable; the count in
    // the file's header is FFileCount (at most FSyncedCount).
    int FSyncedCount = 0;
    int FFileCount = 0;
    bool FUnsynced = false;  // FFile has writes that are not yet synced
    // FFilename, open while it is appended to; null otherwise.
    std::unique_ptr<TDurableFile> FFile;
    // FFilename exists but holds records that are not in FItems.
    bool FKeepOldFile = false;
    std::vector<std::string> FNotes;  // see TakeNotes
};

}  // namespace hox
