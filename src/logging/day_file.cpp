// Day files: the record layout, the tolerant reader and the two writers (the
// whole-file writer and the appending one that keeps the same bytes).

#include "config/field_codec.h"
#include "logging/day_file.h"
#include "platform/durable_file.h"
#include "platform/errors.h"

namespace hox {

std::string DayFileName(const std::string& Base, int32_t MIndex, TDateTime Date) {
    return IncludeTrailingPathDelimiter(Base) + "Log/Monitor/" + std::to_string(MIndex) + "_" +
           FormatDateTime("yyyy_mm_dd", Date) + "_Monitor.log";
}

void TMonLog::WriteToStream(TStream* st) const {
    if (st == nullptr)
        return;
    StreamWriteDateTime(*st, FDateTime);
    StreamWriteInteger(*st, FMIndex);
    StreamWriteFloat(*st, FWert);
}

bool TMonLog::ReadFromStream(TStream* st, int32_t /*Version*/) {
    if (st == nullptr)
        return false;
    try {
        FDateTime = StreamReadDateTime(*st);
        FMIndex = StreamReadInteger(*st);
        FWert = StreamReadFloat(*st);
    } catch (const EError&) {
        return false;
    }
    return true;
}

TMonLogList::TMonLogList(TClock Clock) : FClock(Clock ? std::move(Clock) : TClock(Now)) {}

const TMonLog& TMonLogList::Items(int i) const {
    if (i < 0 || i >= Count())
        throw ERangeError("List index out of bounds (" + std::to_string(i) + ")");
    return FItems[static_cast<size_t>(i)];
}

void TMonLogList::Add(const TMonLog& Sample) {
    FItems.push_back(Sample);
}

void TMonLogList::Clear() {
    FItems.clear();
    FSavedCount = -1;
}

void TMonLogList::SetDate(TDateTime value) {
    if (value != FDate)
        FSavedCount = -1;
    FDate = value;
}

void TMonLogList::SetMIndex(int32_t value) {
    if (value != FMIndex)
        FSavedCount = -1;
    FMIndex = value;
}

void TMonLogList::AddLogEntry(int32_t MIndex, double Wert) {
    FItems.emplace_back(FClock(), MIndex, Wert);
}

double TMonLogList::GetMaxWert() const {
    double result = 0.0;
    for (const TMonLog& s : FItems) {
        if (s.Wert() > result)
            result = s.Wert();
    }
    return result;
}

double TMonLogList::GetMinWert() const {
    double result = 9999.0;
    for (const TMonLog& s : FItems) {
        if (s.Wert() < result)
            result = s.Wert();
    }
    return result;
}

std::string TMonLogList::Serialize() const {
    TMemoryStream st;
    StreamWriteInteger(st, kFileVersion);
    StreamWriteDate(st, FDate);
    StreamWriteInteger(st, FMIndex);
    StreamWriteInteger(st, Count());
    for (const TMonLog& s : FItems)
        s.WriteToStream(&st);
    return st.TakeBytes();
}

void TMonLogList::TargetFile(const std::string& Filename) {
    if (Filename.empty() || Filename == FFilename)
        return;
    FFilename = Filename;
    FSavedCount = -1;
    FKeepOldFile = false;
}

void TMonLogList::SaveToFile(const std::string& Filename) {
    TargetFile(Filename);
    const std::string dir = ExtractFilePath(FFilename);
    if (dir.empty())
        throw EInOutError("Unable to create directory for \"" + FFilename + "\"");
    if (!ForceDirectories(dir))
        return;
    std::string bytes = Serialize();
    ReplaceFileBytes(FFilename, bytes);
    FSavedCount = Count();
    FSavedBytes = static_cast<int64_t>(bytes.size());
    FKeepOldFile = false;
}

void TMonLogList::LoadFromFile(const std::string& Filename, bool ClearList) {
    TargetFile(Filename);
    if (!FileExists(FFilename))
        return;
    if (ClearList)
        FItems.clear();
    FSavedCount = -1;
    FKeepOldFile = false;

    TMemoryStream st;
    int32_t version = 0;
    int32_t count = 0;
    try {
        st = TMemoryStream(ReadFileBytes(FFilename));
        version = StreamReadInteger(st);
        FDate = StreamReadDate(st);
        FMIndex = StreamReadInteger(st);
        count = StreamReadInteger(st);
    } catch (const EError&) {
        FKeepOldFile = ClearList;
        throw;
    }

    int dropped = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Once the data is used up every further record fails the same way;
        // a huge count in a short file must not cost a loop per count.
        if (st.Remaining() == 0) {
            dropped += count - i;
            break;
        }
        TMonLog sample;
        if (sample.ReadFromStream(&st, version))
            FItems.push_back(sample);
        else
            ++dropped;
    }

    if (!ClearList)
        return;
    // The list mirrors the file when rewriting it would give the same bytes;
    // anything behind them is a tail torn off by a crash during an append.
    if (version == kFileVersion && dropped == 0) {
        std::string expected = Serialize();
        if (st.Bytes().compare(0, expected.size(), expected) == 0) {
            FSavedCount = Count();
            FSavedBytes = static_cast<int64_t>(expected.size());
            return;
        }
    }
    FKeepOldFile = dropped > 0 || st.Remaining() > 0;
}

bool TMonLogList::AppendToFile() {
    if (!FileExists(FFilename))
        return false;
    TDurableFile file(FFilename);
    if (file.Size() < FSavedBytes)
        return false;
    std::string raw(4, '\0');
    file.ReadAt(kCountOffset, raw.data(), raw.size());
    TMemoryStream head(std::move(raw));
    if (StreamReadInteger(head) != FSavedCount)
        return false;

    TMemoryStream records;
    for (int i = FSavedCount; i < Count(); ++i)
        FItems[static_cast<size_t>(i)].WriteToStream(&records);
    TMemoryStream count;
    StreamWriteInteger(count, Count());

    if (file.Size() > FSavedBytes)
        file.Truncate(FSavedBytes);
    file.WriteAt(FSavedBytes, records.Bytes().data(), records.Bytes().size());
    // The count must never reach the device before the records it covers.
    file.SyncData();
    file.WriteAt(kCountOffset, count.Bytes().data(), count.Bytes().size());
    FSavedCount = Count();
    FSavedBytes += records.Size();
    return true;
}

void TMonLogList::SaveChanges(const std::string& Filename) {
    TargetFile(Filename);
    if (FSavedCount == Count() && FileExists(FFilename))
        return;
    if (FSavedCount >= 0 && FSavedCount < Count() && AppendToFile())
        return;
    if (FKeepOldFile && FileExists(FFilename))
        RenameFile(FFilename, FFilename + ".damaged");
    SaveToFile();
}

}  // namespace hox
