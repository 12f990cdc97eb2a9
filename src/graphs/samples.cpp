#include "graphs/samples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "logging/day_stamps.h"
#include "os/stream.h"

namespace hox {

namespace {

// Day numbers of 1 January 0001 and 31 December 9999: no day file lies outside.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kLastDay = 2958465;

int64_t DayNumber(TDateTime t) {
    const double day = std::clamp(std::trunc(t), double(kFirstDay - 1), double(kLastDay + 1));
    return static_cast<int64_t>(day);
}

// The days of monitor mIndex that may have a day file with samples of
// start .. end, in order; see GraphDayFiles.
std::vector<int64_t> GraphDays(const std::string& path, int32_t mIndex, TDateTime start,
                               TDateTime end) {
    if (std::isnan(start) || std::isnan(end)) {
        return {};
    }
    return DayFileCandidates(path, mIndex, std::max(DayNumber(start), kFirstDay),
                             std::min(DayNumber(end), kLastDay));
}

// The month index of the day last asked for: a curve's days come in order,
// so each month's index is opened once.
class TIndexCursor {
  public:
    TIndexCursor(const std::string& path, int32_t mIndex) : FPath(path), FMIndex(mIndex) {}

    // What the index holds of day, or null.
    const TDayIndex* Day(int64_t day) {
        const TCalendarDate date = DecodeDate(static_cast<TDateTime>(day));
        const int month = date.Year * 12 + date.Month;
        if (month != FMonth) {
            FMonth = month;
            FIndex.Open(MonthIndexName(FPath, FMIndex, static_cast<TDateTime>(day)), FMIndex,
                        date.Year, date.Month);
        }
        FDayOfMonth = date.Day;
        return FIndex.IsOpen() ? FIndex.Day(date.Day) : nullptr;
    }

    // The groups of the day last asked for, or null.
    const std::vector<TSampleBlock>* Groups() { return FIndex.Groups(FDayOfMonth); }
    // The blocks of group g of the day last asked for.
    bool ReadGroup(size_t g, TBlockRun& run) { return FIndex.ReadGroup(FDayOfMonth, g, run); }
    void WillNeedGroup(size_t g) { FIndex.WillNeedGroup(FDayOfMonth, g); }

  private:
    const std::string& FPath;
    int32_t FMIndex;
    TMonthIndex FIndex;
    int FMonth = -1;  // year * 12 + month of FIndex
    int FDayOfMonth = 0;
};

// An index entry that stands for every sample of its day file, all of them
// within start .. end: the file still has the stamp it was indexed with,
// its samples are in time order (so its first and last time bound them) and
// none is NaN, which std::min and std::max would treat by its place.
bool CoversWholeDay(const TDayIndex* entry, const TFileStamp& stamp, TDateTime start,
                    TDateTime end) {
    return entry != nullptr && entry->Stamp == stamp && entry->Blocked && entry->Samples > 0 &&
           !std::isnan(entry->Total.Sum.Sum) && entry->Total.FirstTime >= start &&
           entry->Total.LastTime <= end;
}

// Parsed day files by name, the most recently used first. Bounded by the
// samples held (16 bytes each), not by the number of files.
class TDayFileCache {
  public:
    // About 115 days of ten-second samples, 16 MB.
    static constexpr size_t kMaxSamples = size_t{1} << 20;

    TGraphDayFile Get(const std::string& file) {
        std::error_code ec;
        const std::filesystem::path path = Utf8Path(file);
        if (!std::filesystem::is_regular_file(path, ec)) {
            return nullptr;
        }
        const uintmax_t size = std::filesystem::file_size(path, ec);
        const auto time = std::filesystem::last_write_time(path, ec);
        if (ec) {
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(FLock);
            auto it = FEntries.find(file);
            if (it != FEntries.end() && it->second.Size == size && it->second.Time == time) {
                FOrder.splice(FOrder.begin(), FOrder, it->second.Order);
                return it->second.Samples;
            }
        }
        // Parsed without the lock; a file that changes meanwhile gets a newer
        // time than the one stored here and is parsed again next time.
        std::string bytes = ReadFileBytes(file);
        auto samples = std::make_shared<std::vector<TGraphSample>>();
        // A whole file holds its header's count of records, each of at least
        // 36 bytes. The vector is then cut to its samples (a copy only when
        // the file does not hold its count): the cache counts by them.
        samples->reserve(std::min<size_t>(bytes.size() / 36,
                                          static_cast<size_t>(std::max(DayFileCountOf(bytes), 0))));
        ReadDayFile(std::move(bytes), [&](const TDayFileRecord& record) {
            if (record.Sample != nullptr) {
                samples->push_back(TGraphSample{record.Sample->DateTime(), record.Sample->Value()});
            }
        });
        samples->shrink_to_fit();
        Store(file, size, time, samples);
        return samples;
    }

  private:
    struct TEntry {
        uintmax_t Size;
        std::filesystem::file_time_type Time;
        TGraphDayFile Samples;
        std::list<std::string>::iterator Order;  // its place in FOrder
    };

    void Store(const std::string& file, uintmax_t size, std::filesystem::file_time_type time,
               const TGraphDayFile& samples) {
        std::lock_guard<std::mutex> lock(FLock);
        Remove(file);
        if (samples->size() > kMaxSamples / 4) {
            return;
        }
        FOrder.push_front(file);
        FEntries.emplace(file, TEntry{size, time, samples, FOrder.begin()});
        FSamples += samples->size();
        while (FSamples > kMaxSamples) {
            const std::string oldest = FOrder.back();
            Remove(oldest);
        }
    }

    void Remove(const std::string& file) {
        auto it = FEntries.find(file);
        if (it != FEntries.end()) {
            FSamples -= it->second.Samples->size();
            FOrder.erase(it->second.Order);
            FEntries.erase(it);
        }
    }

    std::mutex FLock;  // guards the three members below
    std::unordered_map<std::string, TEntry> FEntries;
    std::list<std::string> FOrder;  // the names in FEntries, most recently used first
    size_t FSamples = 0;            // samples held by FEntries, at most kMaxSamples
};

}  // namespace

TGraphDayFile GraphDayFile(const std::string& filename) {
    static TDayFileCache cache;
    return cache.Get(filename);
}

std::vector<std::string> GraphDayFiles(const std::string& path, int32_t mIndex, TDateTime start,
                                       TDateTime end) {
    std::vector<std::string> files;
    for (int64_t day : GraphDays(path, mIndex, start, end)) {
        files.push_back(DayFileName(path, mIndex, static_cast<TDateTime>(day)));
    }
    return files;
}

// One walk over the days of a curve: the position reached and the month
// index in use.
class TGraphSamples::TWalker {
  public:
    TWalker(const TGraphSamples& samples, TSampleVisitor& visitor)
        : FS(samples),
          FV(visitor),
          FIndex(samples.FPath, samples.FMIndex),
          FStamps(TDayStamps::Of(samples.FPath)) {
        FDayFiles.Open(DayFileDirectory(samples.FPath));
    }

    // Cold, a long walk waits for one read after another: the index blocks
    // and the day file records at each column's edge lie all over the disk.
    // Asked for first, all at once, they are fetched in parallel. The index
    // tells where a group's records lie, and its blocks hold kBlockSamples
    // samples each but the day's last, so where the records of a block lie
    // is estimated from its position in the group: records differ in length
    // by a few bytes only, and a block's neighbours are asked for too. Cached,
    // this costs a few system calls a day with an edge.
    void Prefetch() {
        TIndexCursor index(FS.FPath, FS.FMIndex);
        TNativeFile file;
        int64_t at = 0;
        for (const TDayPart& part : FS.FDays) {
            int64_t groupAt = at;
            at += part.Count;
            if (!part.Indexed || Takes(groupAt, part.Count)) {
                continue;
            }
            const TDayIndex* entry = index.Day(part.Day);
            const std::vector<TSampleBlock>* groups =
                entry != nullptr && entry->Stamp == part.Stamp ? index.Groups() : nullptr;
            if (groups == nullptr) {
                continue;
            }
            file.Close();
            file.Open(DayFileDirectory(FS.FPath) +
                          DayFileBaseName(FS.FMIndex, static_cast<TDateTime>(part.Day)),
                      TFileMode::fmOpenRead);
            for (size_t g = 0; g < groups->size(); ++g) {
                const TSampleBlock& group = (*groups)[g];
                const int64_t groupEnd =
                    g + 1 < groups->size() ? int64_t{(*groups)[g + 1].Offset} : part.Stamp.Size;
                if (group.Count > 0 && !Takes(groupAt, group.Count)) {
                    index.WillNeedGroup(g);
                    const double blockBytes = static_cast<double>(groupEnd - group.Offset) *
                                              TDayIndex::kBlockSamples / group.Count;
                    for (int32_t k = 0; k < group.Count; k += TDayIndex::kBlockSamples) {
                        if (!Takes(groupAt + k,
                                   std::min(TDayIndex::kBlockSamples, group.Count - k))) {
                            const auto from = static_cast<int64_t>(
                                group.Offset + blockBytes * (k / TDayIndex::kBlockSamples - 0.5));
                            file.WillNeed(std::max<int64_t>(from, group.Offset),
                                          static_cast<int64_t>(2 * blockBytes));
                        }
                    }
                }
                groupAt += group.Count;
            }
        }
    }

    // Reports the day's positions; false when the walk is to stop.
    bool Day(const TDayPart& part) {
        if (FJ >= FS.FCount) {
            return false;
        }
        return part.Indexed ? Indexed(part) : Raw(part, 0);
    }

  private:
    bool Deliver(const TGraphSample& s) { return FJ < FS.FCount && FV.Sample(FJ++, s); }

    bool Takes(int64_t j, int64_t n) const {
        return n > 0 && j + n <= FS.FCount && FV.TakeRun(j, n);
    }

    // The day's samples in the range, from its day file, but the first skip.
    bool Raw(const TDayPart& part, int64_t skip) {
        const TGraphDayFile samples =
            part.Kept
                ? part.Kept
                : GraphDayFile(DayFileName(FS.FPath, FS.FMIndex, static_cast<TDateTime>(part.Day)));
        if (!samples) {
            return true;
        }
        for (const TGraphSample& s : *samples) {
            if (s.Time >= FS.FStart && s.Time <= FS.FEnd) {
                if (skip > 0) {
                    --skip;
                } else if (!Deliver(s)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The day as a whole run, as block runs and raw blocks, or raw when the
    // index no longer matches it as counted.
    bool Indexed(const TDayPart& part) {
        const TDayIndex* entry = FIndex.Day(part.Day);
        if (entry == nullptr || entry->Stamp != part.Stamp || entry->Samples != part.Count ||
            !entry->Blocked || FStamps->StampOf(FDayFiles, FS.FMIndex, part.Day) != part.Stamp) {
            return Raw(part, 0);
        }
        if (Takes(FJ, part.Count)) {
            const int64_t j = FJ;
            FJ += part.Count;
            return FV.Run(j, entry->Total);
        }
        // Groups a run takes whole count as one; the others are split into
        // their blocks. Single blocks are read raw where a few are needed; a
        // day of mostly such blocks (a short range) is read whole, from the
        // shared cache.
        const std::vector<TSampleBlock>* groups = FIndex.Groups();
        if (groups == nullptr) {
            return Raw(part, 0);
        }
        size_t split = 0;
        size_t untaken = 0;
        int64_t at = FJ;
        for (size_t g = 0; g < groups->size(); ++g) {
            if (Takes(at, (*groups)[g].Count)) {
                at += (*groups)[g].Count;
                continue;
            }
            if (FSplit.size() == split) {
                FSplit.emplace_back();
            }
            TBlockRun& run = FSplit[split++];
            if (!FIndex.ReadGroup(g, run)) {
                return Raw(part, 0);
            }
            for (const TSampleBlock& block : run.Blocks) {
                untaken += Takes(at, block.Count) ? 0 : 1;
                at += block.Count;
            }
        }
        const size_t blocks = static_cast<size_t>(entry->Samples + TDayIndex::kBlockSamples - 1) /
                              TDayIndex::kBlockSamples;
        if (untaken * 4 > blocks) {
            return Raw(part, 0);
        }
        TDayBlockReader reader;
        bool opened = false;
        int64_t done = 0;  // samples of the day reported
        size_t k = 0;      // in FSplit
        for (const TSampleBlock& group : *groups) {
            if (Takes(FJ, group.Count)) {
                const int64_t j = FJ;
                FJ += group.Count;
                done += group.Count;
                if (!FV.Run(j, group)) {
                    return false;
                }
                continue;
            }
            const TBlockRun& run = FSplit[k++];
            for (size_t b = 0; b < run.Blocks.size(); ++b) {
                const TSampleBlock& block = run.Blocks[b];
                if (Takes(FJ, block.Count)) {
                    const int64_t j = FJ;
                    FJ += block.Count;
                    done += block.Count;
                    if (!FV.Run(j, block)) {
                        return false;
                    }
                    continue;
                }
                FRaw.clear();
                if (!opened) {
                    opened = reader.Open(
                        DayFileName(FS.FPath, FS.FMIndex, static_cast<TDateTime>(part.Day)),
                        *entry);
                }
                if (!opened || !reader.Read(run, b, FRaw)) {
                    return Raw(part, done);
                }
                for (const TLogSample& s : FRaw) {
                    if (!Deliver(TGraphSample{s.DateTime(), s.Value()})) {
                        return false;
                    }
                    ++done;
                }
            }
        }
        return true;
    }

    const TGraphSamples& FS;
    TSampleVisitor& FV;
    TIndexCursor FIndex;
    TDirectory FDayFiles;
    std::shared_ptr<TDayStamps> FStamps;
    int64_t FJ = 0;  // the next position to report
    // The groups of the day being walked that are split into their blocks,
    // in order; kept for their capacity.
    std::vector<TBlockRun> FSplit;
    std::vector<TLogSample> FRaw;
};

TGraphSamples::TGraphSamples(const std::string& path, int32_t mIndex, TDateTime start,
                             TDateTime end, size_t keepLimit)
    : FPath(path), FMIndex(mIndex), FStart(start), FEnd(end) {
    TIndexCursor index(FPath, mIndex);
    TDirectory dayFiles;
    dayFiles.Open(DayFileDirectory(path));
    const std::shared_ptr<TDayStamps> stamps = TDayStamps::Of(path);
    stamps->Refresh();
    size_t held = 0;
    const std::vector<int64_t> days = GraphDays(path, mIndex, start, end);
    if (days.size() > kPrefetchDays) {
        // The month indexes' heads, which counting reads one after another.
        WillNeedMonthIndexes(path, mIndex, days);
    }
    for (int64_t day : days) {
        TDayPart part;
        part.Day = day;
        // A day without a file (most days of a short range) costs one stat.
        const std::optional<TFileStamp> stamp = stamps->StampOf(dayFiles, mIndex, day);
        if (!stamp) {
            continue;
        }
        const TDayIndex* entry = index.Day(day);
        if (CoversWholeDay(entry, *stamp, start, end)) {
            part.Indexed = true;
            part.Count = entry->Samples;
            part.Stamp = *stamp;
            if (entry->Total.Max > FMaxValue) {
                FMaxValue = entry->Total.Max;
            }
        } else {
            TGraphDayFile samples =
                GraphDayFile(DayFileName(path, mIndex, static_cast<TDateTime>(day)));
            if (!samples) {
                continue;
            }
            for (const TGraphSample& s : *samples) {
                if (s.Time >= start && s.Time <= end) {
                    ++part.Count;
                    if (s.Value > FMaxValue) {
                        FMaxValue = s.Value;
                    }
                }
            }
            held += samples->size();
            if (FInMemory && held > keepLimit) {
                FInMemory = false;
                for (TDayPart& kept : FDays) {
                    kept.Kept.reset();
                }
            }
            if (FInMemory) {
                part.Kept = std::move(samples);
            }
        }
        if (part.Count > 0) {
            FCount += part.Count;
            FDays.push_back(std::move(part));
        }
    }
}

void TGraphSamples::Walk(TSampleVisitor& visitor) const {
    TWalker walker(*this, visitor);
    if (FDays.size() > kPrefetchDays) {
        walker.Prefetch();
    }
    for (const TDayPart& part : FDays) {
        if (!walker.Day(part)) {
            return;
        }
    }
}

}  // namespace hox
