// Day files: the record layout, the tolerant reader and the two writers (the
// whole-file writer and the appending one that keeps the same bytes).

#include "logging/day_file.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "formats/field_codec.h"
#include "formats/regional.h"
#include "os/durable_file.h"
#include "os/errors.h"

namespace hox {

std::string DayFileName(const std::string& base, int32_t mIndex, TDateTime date) {
    return DayFileDirectory(base) + DayFileBaseName(mIndex, date);
}

std::string DayFileDirectory(const std::string& base) {
    return IncludeTrailingPathDelimiter(base) + "Log/Monitor/";
}

std::string DayFileBaseName(int32_t mIndex, TDateTime date) {
    return std::to_string(mIndex) + "_" + FormatDateTime("yyyy_mm_dd", date) + "_Monitor.log";
}

bool ParseDayFileName(std::string_view name, int32_t& mindex, TDateTime& day) {
    // <number>_yyyy_mm_dd_Monitor.log, exactly as DayFileName writes it.
    constexpr std::string_view kSuffix = "_Monitor.log";
    const size_t underscore = name.find('_', 1);
    if (underscore == std::string_view::npos || !name.ends_with(kSuffix) ||
        name.size() != underscore + 1 + 10 + kSuffix.size())
        return false;
    const std::string_view number = name.substr(0, underscore);
    const std::string_view date = name.substr(underscore + 1, 10);
    int32_t parsedIndex = 0;
    TDateTime parsedDay = 0;
    auto digits = [&](size_t at, size_t count) {
        int value = 0;
        for (char ch : date.substr(at, count)) {
            if (ch < '0' || ch > '9')
                return -1;
            value = value * 10 + (ch - '0');
        }
        return value;
    };
    if (!TryStrToInt(number, parsedIndex) || std::to_string(parsedIndex) != number ||
        date[4] != '_' || date[7] != '_' ||
        !TryEncodeDate(digits(0, 4), digits(5, 2), digits(8, 2), parsedDay))
        return false;
    mindex = parsedIndex;
    day = parsedDay;
    return true;
}

namespace {

// The day files in the directory that `wanted` accepts by name, in no
// order; one read of the directory.
template <typename F>
std::vector<TDayFileKey> ScanDayFiles(const std::string& base, F wanted) {
    std::vector<TDayFileKey> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Utf8Path(DayFileDirectory(base)), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = PathToUtf8(it->path().filename());
        int32_t mindex = 0;
        TDateTime day = 0;
        if (wanted(name) && ParseDayFileName(name, mindex, day))
            found.push_back({mindex, static_cast<int64_t>(day)});
    }
    return found;
}

}  // namespace

std::vector<TDayFileKey> ListDayFiles(const std::string& base) {
    std::vector<TDayFileKey> found = ScanDayFiles(base, [](const std::string&) { return true; });
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<int64_t> DayFileCandidates(const std::string& base, int32_t mIndex, int64_t first,
                                       int64_t last) {
    return TDayFileCandidates(base, {mIndex}, first, last).Of(mIndex);
}

TDayFileCandidates::TDayFileCandidates(std::string base, std::vector<int32_t> mIndexes,
                                       int64_t first, int64_t last)
    : FBase(std::move(base)), FMIndexes(std::move(mIndexes)), FFirst(first), FLast(last) {}

std::vector<int64_t> TDayFileCandidates::Of(int32_t mIndex) {
    std::vector<int64_t> days;
    if (FLast - FFirst < kProbeDaysUpTo) {
        for (int64_t day = FFirst; day <= FLast; ++day)
            days.push_back(day);
        return days;
    }
    if (!FListed) {
        // Other monitors' names are passed over unparsed: with dozens of
        // monitors they are most of the directory.
        std::vector<std::string> prefixes;
        for (int32_t m : FMIndexes)
            prefixes.push_back(std::to_string(m) + "_");
        FListed = ScanDayFiles(FBase, [&](const std::string& name) {
            return std::any_of(prefixes.begin(), prefixes.end(),
                               [&](const std::string& p) { return name.starts_with(p); });
        });
        std::erase_if(*FListed,
                      [&](const TDayFileKey& key) { return key.Day < FFirst || key.Day > FLast; });
        std::sort(FListed->begin(), FListed->end());
    }
    const auto from =
        std::lower_bound(FListed->begin(), FListed->end(), TDayFileKey{mIndex, FFirst});
    for (auto it = from; it != FListed->end() && it->MIndex == mIndex; ++it)
        days.push_back(it->Day);
    return days;
}

void TLogSample::WriteToStream(TStream* st) const {
    if (st == nullptr)
        return;
    StreamWriteDateTime(*st, FDateTime);
    StreamWriteInteger(*st, FMIndex);
    StreamWriteFloat(*st, FValue);
}

namespace {

// The header's record count, as the file holds it at TDayLog::kCountOffset.
std::string CountBytes(int32_t count) {
    TMemoryStream bytes;
    StreamWriteInteger(bytes, count);
    return bytes.TakeBytes();
}

// A value text is a number of at most some twenty characters; a longer length
// is a sign of bytes that are no record.
constexpr int64_t kMaxValueField = 4 + 64;

// Reads the records an append wrote behind the count before the count itself
// was written: only complete ones of the header's day and monitor, so that
// stray bytes are not taken for samples. Leaves st at the first byte that is
// no such record.
void ReadRecordsBehindCount(TMemoryStream& st, TDayFileRead& read,
                            const std::function<void(const TDayFileRecord&)>& onRecord) {
    while (st.Remaining() > 0) {
        const int64_t start = st.Position();
        std::optional<TLogSample> sample;
        try {
            const TDateTime time = StreamReadDateTime(st);
            const int32_t mindex = StreamReadInteger(st);
            const int64_t valueStart = st.Position();
            const double value = StreamReadFloat(st);
            if (DateOf(time) == DateOf(read.Header.Date) && mindex == read.Header.MIndex &&
                st.Position() - valueStart <= kMaxValueField)
                sample.emplace(time, mindex, value);
        } catch (const EError&) {
            // A record cut short or with an invalid field is where the tail begins.
        }
        if (!sample) {
            st.Seek(start);
            return;
        }
        TDayFileRecord record;
        record.Number = std::max(read.Header.Count, 0) + read.Behind;
        record.Offset = start;
        record.BehindCount = true;
        record.Sample = &*sample;
        ++read.Behind;
        onRecord(record);
    }
}

// A little-endian Integer field.
int32_t IntegerAt(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 |
                                static_cast<uint32_t>(b[3]) << 24);
}

// A Date or Time Integer as the field readers take it: its low 16 bits.
int Low16At(const char* p) {
    return static_cast<uint16_t>(static_cast<uint32_t>(IntegerAt(p)));
}

// Reads the records of a day file straight from its bytes. A day holds some
// ten thousand records that all look alike, so the common form is read here
// without a stream, a string or an exception per record; every other record
// is left to the field readers, which also name what is wrong with it.
class TPlainRecordReader {
  public:
    TPlainRecordReader(std::string_view bytes, char decimalSeparator)
        : FBytes(bytes), FSeparator(decimalSeparator) {}

    // The record at pos when it is complete, its date and time valid and its
    // value text a number; pos then moves behind it. Otherwise false, and pos
    // stays.
    bool Read(size_t& pos, TLogSample& sample) {
        constexpr size_t kFixed = 36;  // date and time, index, text length
        // The field readers convert the text from Windows-1252 first. With an
        // ASCII separator every text that reads as a number is ASCII, which
        // that leaves as it is; any other separator is theirs alone.
        if (static_cast<unsigned char>(FSeparator) >= 0x80 || FBytes.size() - pos < kFixed) {
            return false;
        }
        const char* p = FBytes.data() + pos;
        const int32_t length = IntegerAt(p + 32);
        if (length < 0 || static_cast<size_t>(length) > FBytes.size() - pos - kFixed) {
            return false;
        }
        TDateTime time;
        double value;
        if (!ReadDay(p) ||
            !TryEncodeTime(Low16At(p + 12), Low16At(p + 16), Low16At(p + 20), Low16At(p + 24),
                           time) ||
            !TryStrToFloat(std::string_view(p + kFixed, static_cast<size_t>(length)), value,
                           FSeparator)) {
            return false;
        }
        sample = TLogSample(FDay + time, IntegerAt(p + 28), value);
        pos += kFixed + static_cast<size_t>(length);
        return true;
    }

  private:
    // The date of the record at p into FDay; the records of a file share
    // one day, so it is encoded once.
    bool ReadDay(const char* p) {
        const int year = Low16At(p);
        const int month = Low16At(p + 4);
        const int day = Low16At(p + 8);
        if (year != FYear || month != FMonth || day != FDayOfMonth) {
            if (!TryEncodeDate(year, month, day, FDay)) {
                return false;
            }
            FYear = year;
            FMonth = month;
            FDayOfMonth = day;
        }
        return true;
    }

    std::string_view FBytes;
    char FSeparator;
    int FYear = -1;  // the date held in FDay
    int FMonth = -1;
    int FDayOfMonth = -1;
    TDateTime FDay = 0.0;
};

}  // namespace

TDayFileRead ReadDayFile(std::string bytes,
                         const std::function<void(const TDayFileRecord&)>& onRecord) {
    TMemoryStream st(std::move(bytes));
    TDayFileRead read;
    read.Header.Version = StreamReadInteger(st);
    read.Header.Date = StreamReadDate(st);
    read.Header.MIndex = StreamReadInteger(st);
    read.Header.Count = StreamReadInteger(st);
    TPlainRecordReader plain(st.Bytes(), Regional().DecimalSeparator);
    const size_t size = st.Bytes().size();
    size_t pos = static_cast<size_t>(st.Position());  // st catches up only for other records
    for (int32_t i = 0; i < read.Header.Count; ++i) {
        // Once the data is used up every further record fails the same way;
        // a huge count in a short file must not cost a loop per count.
        if (pos == size) {
            read.Missing = read.Header.Count - i;
            break;
        }
        TDayFileRecord record;
        record.Number = i;
        record.Offset = static_cast<int64_t>(pos);
        TLogSample plainSample;
        if (plain.Read(pos, plainSample)) {
            record.Sample = &plainSample;
            onRecord(record);
            continue;
        }
        st.Seek(record.Offset);
        std::optional<TLogSample> sample;
        std::string error;
        try {
            const TDateTime time = StreamReadDateTime(st);
            const int32_t mindex = StreamReadInteger(st);
            sample.emplace(time, mindex, StreamReadFloat(st));
            record.Sample = &*sample;
        } catch (const EError& e) {
            error = e.what();
            record.Problem = error.c_str();
            ++read.Damaged;
        }
        onRecord(record);
        pos = static_cast<size_t>(st.Position());
        // A read that took no byte finds the same few bytes for every
        // further record: the rest of the count is more than the file holds.
        if (!sample && st.Position() == record.Offset) {
            read.Missing = read.Header.Count - i - 1;
            break;
        }
    }
    st.Seek(static_cast<int64_t>(pos));
    if (read.Missing == 0) {
        ReadRecordsBehindCount(st, read, onRecord);
    }
    read.Tail = st.Remaining();
    return read;
}

int32_t DayFileCountOf(std::string_view bytes) {
    const size_t end = TDayLog::kCountOffset + 4;
    return bytes.size() < end ? 0 : IntegerAt(bytes.data() + TDayLog::kCountOffset);
}

TDayLog::TDayLog(TClock clock) : FClock(clock ? std::move(clock) : TClock(Now)) {}

TDayLog::~TDayLog() = default;

const TLogSample& TDayLog::Items(int i) const {
    if (i < 0 || i >= Count())
        throw ERangeError(ListIndexError(i));
    return FItems[static_cast<size_t>(i)];
}

void TDayLog::Add(const TLogSample& sample) {
    FItems.push_back(sample);
}

void TDayLog::Clear() {
    FItems.clear();
    FSavedCount = -1;
    CloseFile();
}

void TDayLog::SetDate(TDateTime value) {
    if (value != FDate)
        FSavedCount = -1;
    FDate = value;
}

void TDayLog::SetMIndex(int32_t value) {
    if (value != FMIndex)
        FSavedCount = -1;
    FMIndex = value;
}

void TDayLog::AddLogEntry(int32_t mIndex, double value) {
    FItems.emplace_back(FClock(), mIndex, value);
}

double TDayLog::GetMaxValue() const {
    double result = 0.0;
    for (const TLogSample& s : FItems) {
        if (s.Value() > result)
            result = s.Value();
    }
    return result;
}

double TDayLog::GetMinValue() const {
    double result = 9999.0;
    for (const TLogSample& s : FItems) {
        if (s.Value() < result)
            result = s.Value();
    }
    return result;
}

std::string TDayLog::Serialize() const {
    TMemoryStream st;
    StreamWriteInteger(st, kFileVersion);
    StreamWriteDate(st, FDate);
    StreamWriteInteger(st, FMIndex);
    StreamWriteInteger(st, Count());
    for (const TLogSample& s : FItems)
        s.WriteToStream(&st);
    return st.TakeBytes();
}

void TDayLog::TargetFile(const std::string& filename) {
    if (filename.empty() || filename == FFilename)
        return;
    FFilename = filename;
    FSavedCount = -1;
    FKeepOldFile = false;
    CloseFile();
}

void TDayLog::SaveToFile(const std::string& filename) {
    TargetFile(filename);
    const std::string dir = ExtractFilePath(FFilename);
    if (dir.empty())
        throw EInOutError("Unable to create directory for \"" + FFilename + "\"");
    if (!ForceDirectories(dir))
        return;
    std::string bytes = Serialize();
    CloseFile();
    ReplaceFileBytes(FFilename, bytes);
    FSavedCount = Count();
    FSyncedCount = Count();
    FFileCount = Count();
    FSavedBytes = static_cast<int64_t>(bytes.size());
    FKeepOldFile = false;
}

void TDayLog::LoadFromFile(const std::string& filename, bool clearList) {
    TargetFile(filename);
    if (!FileExists(FFilename))
        return;
    if (clearList)
        FItems.clear();
    FSavedCount = -1;
    FKeepOldFile = false;
    CloseFile();

    std::string bytes;
    TDayFileRead read;
    try {
        bytes = ReadFileBytes(FFilename);
        read = ReadDayFile(bytes, [this](const TDayFileRecord& record) {
            if (record.Sample != nullptr)
                FItems.push_back(*record.Sample);
        });
    } catch (const EError& e) {
        FKeepOldFile = clearList;
        FNotes.push_back(FFilename + " cannot be read (" + e.what() +
                         "); it is set aside as .damaged when the day is next written");
        throw;
    }
    FDate = read.Header.Date;
    NoteRead(read);
    FMIndex = read.Header.MIndex;

    if (!clearList)
        return;
    // The list mirrors the file when rewriting it would give the same bytes;
    // anything behind them is a tail torn off by a crash during an append.
    const bool complete = read.Damaged == 0 && read.Missing == 0;
    if (read.Header.Version == kFileVersion && complete) {
        std::string expected = Serialize();
        // The count may lag behind the records (WriteCount): the records
        // behind it are this list's too.
        const int32_t fileCount = read.Header.Count;
        if (fileCount >= 0 && fileCount < Count()) {
            const std::string count = CountBytes(fileCount);
            expected.replace(kCountOffset, count.size(), count);
        }
        if (bytes.compare(0, expected.size(), expected) == 0) {
            FSavedCount = Count();
            FSavedBytes = static_cast<int64_t>(expected.size());
            // Records read back may be in the page cache alone, when the
            // service (not the machine) ended: the count covers them only
            // once this list has synced them.
            FSyncedCount = fileCount;
            FFileCount = fileCount;
            return;
        }
    }
    FKeepOldFile = !complete || read.Tail > 0;
}

bool TDayLog::OpenForAppend() {
    if (!FileExists(FFilename))
        return false;
    auto file = std::make_unique<TDurableFile>(FFilename);
    if (file->Size() < FSavedBytes)
        return false;
    std::string raw(4, '\0');
    file->ReadAt(kCountOffset, raw.data(), raw.size());
    TMemoryStream head(std::move(raw));
    if (StreamReadInteger(head) != FFileCount)
        return false;

    if (file->Size() > FSavedBytes) {
        // Bytes behind the saved records are no record (complete ones were
        // taken on load): they are cut, after a copy of the file as it was.
        std::string old(static_cast<size_t>(file->Size()), '\0');
        file->ReadAt(0, old.data(), old.size());
        ReplaceFileBytes(FFilename + ".damaged", old);
        file->Truncate(FSavedBytes);
        FUnsynced = true;
        FNotes.push_back(FFilename + ": " +
                         std::to_string(static_cast<int64_t>(old.size()) - FSavedBytes) +
                         " bytes behind the last whole record cut off; the file as it was is in " +
                         FFilename + ".damaged");
    }
    FFile = std::move(file);
    return true;
}

void TDayLog::AppendRecords() {
    TMemoryStream records;
    for (int i = FSavedCount; i < Count(); ++i)
        FItems[static_cast<size_t>(i)].WriteToStream(&records);
    FFile->WriteAt(FSavedBytes, records.Bytes().data(), records.Bytes().size());
    FSavedCount = Count();
    FSavedBytes += records.Size();
    FUnsynced = true;
}

void TDayLog::WriteChanges(const std::string& filename) {
    TargetFile(filename);
    if (FFile && FSavedCount >= 0 && FSavedCount <= Count()) {
        if (FSavedCount < Count())
            AppendRecords();
        return;
    }
    CloseFile();
    if (FSavedCount == Count() && FileExists(FFilename))
        return;
    if (FSavedCount >= 0 && FSavedCount < Count() && OpenForAppend()) {
        AppendRecords();
        return;
    }
    if (FKeepOldFile && FileExists(FFilename)) {
        RenameFile(FFilename, FFilename + ".damaged");
        FNotes.push_back(FFilename + " held records that could not be read: moved to " + FFilename +
                         ".damaged and written afresh");
    }
    SaveToFile();
}

TDurableFile* TDayLog::UnsyncedFile() const {
    return FFile && FUnsynced ? FFile.get() : nullptr;
}

void TDayLog::MarkSynced() {
    if (FFile) {
        FSyncedCount = FSavedCount;
        FUnsynced = false;
    }
}

void TDayLog::SyncFailed() {
    CloseFile();
    FSavedCount = -1;
}

void TDayLog::WriteCount() {
    if (!FFile || FFileCount >= FSyncedCount)
        return;
    const std::string count = CountBytes(FSyncedCount);
    FFile->WriteAt(kCountOffset, count.data(), count.size());
    FFileCount = FSyncedCount;
    FUnsynced = true;
}

void TDayLog::CloseFile() {
    FFile.reset();
    FUnsynced = false;
}

void TDayLog::SaveChanges(const std::string& filename) {
    try {
        WriteChanges(filename);
        if (TDurableFile* file = UnsyncedFile()) {
            // The count must never reach the device before the records it
            // covers.
            try {
                file->SyncData();
            } catch (const EError&) {
                SyncFailed();
                throw;
            }
            MarkSynced();
        }
        WriteCount();
    } catch (...) {
        CloseFile();
        throw;
    }
    CloseFile();
}

void TDayLog::NoteRead(const TDayFileRead& read) {
    std::string found;
    auto add = [&found](int32_t count, const char* what) {
        if (count > 0)
            found += (found.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(read.Damaged, "damaged records skipped");
    add(read.Missing, "counted records missing at the end");
    add(read.Behind, "records behind the count kept");
    if (!found.empty())
        FNotes.push_back(FFilename + ": " + found);
}

std::vector<std::string> TDayLog::TakeNotes() {
    return std::exchange(FNotes, {});
}

}  // namespace hox
