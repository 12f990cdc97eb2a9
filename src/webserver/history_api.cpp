#include "webserver/history_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/day_offsets.h"
#include "formats/json.h"
#include "formats/local_time.h"
#include "formats/regional.h"
#include "logging/day_index.h"
#include "logging/day_stamps.h"
#include "logging/history_reader.h"
#include "webserver/answer_context.h"

namespace hox {

namespace {

// A piece of the body as it goes out.
constexpr size_t kPieceBytes = 64 * 1024;
// A reduced answer over more days than this asks for what it will read of
// them ahead of reading it, when it finds them not in memory.
constexpr size_t kPrefetchDays = 7;
// The samples of one poll are stamped one after another, a few milliseconds
// apart; a CSV row takes each monitor's sample stamped within this much of
// its first one.
constexpr TDateTime kRowWindow = 1000.0 / kMSecsPerDay;
// What the budget is charged for one day of one series: ten-second samples
// twice over, 32 bytes each.
constexpr uint64_t kDayBytes = 2 * 8640 * 32;

// Local times as instants. A day without a clock change costs one lookup of
// its offset, kept for the process (TDayOffsets); a reduced answer goes
// through every day once per series, so the days of the range also keep
// what was found here, without a lock.
class TInstants {
  public:
    // Days from the one of first to the one of last are remembered.
    TInstants(TDateTime first, TDateTime last)
        : FFirstDay(std::floor(first)),
          FDays(static_cast<size_t>(std::clamp(std::floor(last) - FFirstDay + 1.0, 0.0,
                                               static_cast<double>(kMaxRememberedDays)))) {
        TDayOffsets::Shared().Refresh();
    }

    // Local time less UTC at `local`, in milliseconds.
    int64_t OffsetMs(TDateTime local) {
        const double day = std::floor(local);
        if (day != FDay) {
            FDay = day;
            const double i = day - FFirstDay;
            const bool inRange = i >= 0 && i < static_cast<double>(FDays.size());
            TKnown* known = inRange ? &FDays[static_cast<size_t>(i)] : nullptr;
            TDayOffset found;
            if (known != nullptr && known->Known) {
                found = known->Offset;
            } else {
                found = TDayOffsets::Shared().Of(static_cast<int64_t>(day));
                if (known != nullptr) {
                    *known = {found, true};
                }
            }
            FFound = found;
        }
        if (FFound.Steady) {
            return FFound.OffsetMs;
        }
        if (const std::optional<int32_t> second = SecondOfDay(local); second && FFound.Placed()) {
            return FFound.At(*second);
        }
        return AsUtcMs(local) - LocalToUnixMs(local);
    }
    int64_t UnixMs(TDateTime local) { return AsUtcMs(local) - OffsetMs(local); }
    // Local times first .. last (first <= last) of one day have one offset
    // from UTC: UnixMs grows with local time between them.
    bool OneOffset(TDateTime first, TDateTime last) {
        if (std::floor(first) != std::floor(last)) {
            return false;
        }
        OffsetMs(first);
        if (FFound.Steady) {
            return true;
        }
        const std::optional<int32_t> a = SecondOfDay(first);
        const std::optional<int32_t> b = SecondOfDay(last);
        return FFound.Placed() && a && b &&
               (*a < FFound.ChangeSecond) == (*b < FFound.ChangeSecond);
    }

  private:
    // A hundred years, the longest range reduced, at 12 bytes a day.
    static constexpr size_t kMaxRememberedDays = 36600;

    struct TKnown {
        TDayOffset Offset;
        bool Known = false;
    };

    // The second of the day FDay that LocalToUnixMs reads local as, none
    // where it rounds local to another day.
    std::optional<int32_t> SecondOfDay(TDateTime local) const {
        const int64_t ms = std::llround(local * kMSecsPerDay) -
                           static_cast<int64_t>(FDay) * static_cast<int64_t>(kMSecsPerDay);
        if (ms < 0 || ms >= static_cast<int64_t>(kMSecsPerDay)) {
            return std::nullopt;
        }
        return static_cast<int32_t>(ms / 1000);
    }

    const double FFirstDay;
    std::vector<TKnown> FDays;  // [day - FFirstDay]
    double FDay = std::numeric_limits<double>::quiet_NaN();
    TDayOffset FFound;  // of FDay
};

std::string IsoTime(TDateTime local, int64_t offsetMs) {
    TCalendarDate d;
    TTimeOfDay t;
    DecodeDateTime(local, d, t);
    const int64_t minutes = std::llabs(offsetMs) / 60000;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", d.Year,
                  d.Month, d.Day, t.Hour, t.Minute, t.Second, t.Millisecond,
                  offsetMs < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                  static_cast<int>(minutes % 60));
    return text;
}

// The buckets of equal time that reduce one series to at most N points.
class TBuckets {
  public:
    TBuckets(int64_t startMs, int64_t endMs, int count)
        : FStartMs(startMs),
          FWidth(std::max(1.0, static_cast<double>(endMs - startMs + 1) / count)),
          FItems(static_cast<size_t>(count)) {}

    // The bucket of a time; those of later times never come before it.
    size_t IndexOf(int64_t ms) const {
        const double at = std::floor(static_cast<double>(ms - FStartMs) / FWidth);
        return static_cast<size_t>(std::clamp(at, 0.0, double(FItems.size() - 1)));
    }

    void Add(int64_t ms, double value) {
        if (!std::isfinite(value)) {
            return;
        }
        TBucket& b = FItems[IndexOf(ms)];
        b.Min = b.Count == 0 ? value : std::min(b.Min, value);
        b.Max = b.Count == 0 ? value : std::max(b.Max, value);
        b.Sum.Add(value);
        ++b.Count;
    }

    // The samples of a block, which all fall into bucket i. Day files hold
    // finite values only.
    void AddBlock(size_t i, const TSampleBlock& block) {
        TBucket& b = FItems[i];
        b.Min = b.Count == 0 ? block.Min : std::min(b.Min, block.Min);
        b.Max = b.Count == 0 ? block.Max : std::max(b.Max, block.Max);
        b.Sum.Add(block.Sum);
        b.Count += block.Count;
    }

    size_t Count() const { return FItems.size(); }
    bool Empty(size_t i) const { return FItems[i].Count == 0; }
    int64_t StartMs(size_t i) const {
        return FStartMs + static_cast<int64_t>(std::floor(static_cast<double>(i) * FWidth));
    }
    double Min(size_t i) const { return FItems[i].Min; }
    double Avg(size_t i) const {
        return FItems[i].Sum.Value() / static_cast<double>(FItems[i].Count);
    }
    double Max(size_t i) const { return FItems[i].Max; }

  private:
    struct TBucket {
        double Min = 0.0;
        double Max = 0.0;
        // Compensated, so that the sum of a bucket hardly depends on whether
        // it was taken sample by sample or from block summaries.
        TCompensatedSum Sum;
        int64_t Count = 0;
    };

    int64_t FStartMs;
    double FWidth;  // in milliseconds
    std::vector<TBucket> FItems;
};

// What both bodies share: the query, the day files and their readers.
class THistoryBody : public THttpBodySource {
  public:
    THistoryBody(THistoryQuery query, std::string programDir, THistoryLog log)
        : FQuery(std::move(query)),
          FProgramDir(std::move(programDir)),
          FInstants(FQuery.Start, FQuery.End),
          FLog(std::move(log)),
          FStamps(TDayStamps::Of(FProgramDir)) {
        for (const THistorySeries& series : FQuery.Series) {
            FReaders.emplace_back(FProgramDir, series.MIndex, FQuery.Start, FQuery.End);
        }
        FDayFiles.Open(DayFileDirectory(FProgramDir));
        FStamps->Refresh();
    }

    void NextPiece(std::string& out) override {
        while (out.size() < kPieceBytes && !FDone) {
            FDone = !Step(out);
        }
    }

  protected:
    // Adds a little to out; false once the body is complete.
    virtual bool Step(std::string& out) = 0;

    // Reads a day of series i: false when it has no file. A file that gives
    // nothing is told to the log and read as empty.
    bool ReadDay(size_t i, TDateTime day, std::vector<TLogSample>& samples) {
        THistoryDay info;
        const bool found = FReaders[i].ReadDay(day, samples, info);
        Tell(info);
        return found;
    }
    bool NextDay(size_t i, std::vector<TLogSample>& samples) {
        THistoryDay info;
        const bool found = FReaders[i].Next(samples, info);
        Tell(info);
        return found;
    }

    // Every sample of series i, reduced: from the day indexes where a
    // bucket holds whole blocks, from the day files elsewhere.
    TBuckets Reduce(size_t i) {
        TBuckets buckets(FInstants.UnixMs(FQuery.Start), FInstants.UnixMs(FQuery.End),
                         FQuery.Points);
        std::vector<TLogSample> samples;
        if (!FCandidates) {
            std::vector<int32_t> mindexes;
            for (const THistorySeries& series : FQuery.Series) {
                mindexes.push_back(series.MIndex);
            }
            FCandidates.emplace(FProgramDir, std::move(mindexes),
                                static_cast<int64_t>(FReaders[i].FirstDay()),
                                static_cast<int64_t>(FReaders[i].LastDay()));
        }
        const std::vector<int64_t> days = FCandidates->Of(FQuery.Series[i].MIndex);
        FPrefetch = days.size() > kPrefetchDays;
        for (size_t k = 0; k < days.size(); ++k) {
            const auto day = static_cast<TDateTime>(days[k]);
            FAhead = std::span(days).subspan(k);
            if (ReduceIndexed(i, day, buckets)) {
                continue;
            }
            if (!ReadDay(i, day, samples)) {
                continue;
            }
            for (const TLogSample& s : samples) {
                buckets.Add(FInstants.UnixMs(s.DateTime()), s.Value());
            }
        }
        return buckets;
    }

    std::string Iso(TDateTime local) { return IsoTime(local, FInstants.OffsetMs(local)); }

    THistoryQuery FQuery;
    std::string FProgramDir;
    std::vector<THistoryReader> FReaders;  // one per series
    TInstants FInstants;

  private:
    // Reduces a day of series i with its index; false, with the buckets
    // untouched, when the day must be read raw: the index is missing or no
    // longer matches the day file, or the day has no blocks.
    bool ReduceIndexed(size_t i, TDateTime day, TBuckets& buckets) {
        const int32_t mindex = FQuery.Series[i].MIndex;
        const std::optional<TFileStamp> stamp =
            FStamps->StampOf(FDayFiles, mindex, static_cast<int64_t>(day));
        const auto path = [&] { return DayFileName(FProgramDir, mindex, day); };
        if (!stamp) {
            return !FileExists(path());
        }
        const TCalendarDate date = DecodeDate(day);
        const int month = date.Year * 12 + date.Month;
        if (FIndexMIndex != mindex || FIndexMonth != month) {
            FIndexMIndex = mindex;
            FIndexMonth = month;
            FIndex.Open(MonthIndexName(FProgramDir, mindex, day), mindex, date.Year, date.Month);
            if (FPrefetch && FIndex.WasCold()) {
                FPrefetch = false;
                Prefetch(i, buckets);
            }
        }
        const TDayIndex* entry = FIndex.IsOpen() ? FIndex.Day(date.Day) : nullptr;
        if (entry == nullptr || entry->Stamp != *stamp || !entry->Blocked) {
            return false;
        }
        if (const std::optional<size_t> b = BucketOfBlock(buckets, entry->Total)) {
            buckets.AddBlock(*b, entry->Total);
            return true;
        }
        if (entry->Samples == 0) {
            return true;
        }
        // Groups in one bucket count whole; the others are split into their
        // blocks, and the blocks that straddle a bucket's edge or the
        // range's are read raw first, so that a day file changed since it
        // was stamped leaves the buckets untouched.
        const std::vector<TSampleBlock>* groups = FIndex.Groups(date.Day);
        if (groups == nullptr) {
            return false;
        }
        BucketsOf(buckets, *groups, FGroupBucket);
        size_t split = 0;
        size_t straddling = 0;
        for (size_t g = 0; g < groups->size(); ++g) {
            if (FGroupBucket[g]) {
                continue;
            }
            if (FSplit.size() == split) {
                FSplit.emplace_back();
            }
            TSplitGroup& part = FSplit[split++];
            if (!FIndex.ReadGroup(date.Day, g, part.Run)) {
                return false;
            }
            BucketsOf(buckets, part.Run.Blocks, part.Buckets);
            straddling += static_cast<size_t>(
                std::count(part.Buckets.begin(), part.Buckets.end(), std::nullopt));
        }
        // Buckets narrower than a block: one read of the whole day file costs
        // less than a read per block.
        const size_t blocks = static_cast<size_t>(entry->Samples + TDayIndex::kBlockSamples - 1) /
                              TDayIndex::kBlockSamples;
        if (2 * straddling > blocks) {
            return false;
        }
        FEdgeSamples.clear();
        if (straddling > 0) {
            TDayBlockReader reader;
            if (!reader.Open(path(), *entry)) {
                return false;
            }
            for (size_t k = 0; k < split; ++k) {
                for (size_t b = 0; b < FSplit[k].Run.Blocks.size(); ++b) {
                    if (!FSplit[k].Buckets[b] && !reader.Read(FSplit[k].Run, b, FEdgeSamples)) {
                        return false;
                    }
                }
            }
        }
        size_t next = 0;  // in FEdgeSamples
        size_t k = 0;     // in FSplit
        for (size_t g = 0; g < groups->size(); ++g) {
            if (FGroupBucket[g]) {
                buckets.AddBlock(*FGroupBucket[g], (*groups)[g]);
                continue;
            }
            const TSplitGroup& part = FSplit[k++];
            for (size_t b = 0; b < part.Run.Blocks.size(); ++b) {
                if (part.Buckets[b]) {
                    buckets.AddBlock(*part.Buckets[b], part.Run.Blocks[b]);
                    continue;
                }
                const size_t end = next + static_cast<size_t>(part.Run.Blocks[b].Count);
                for (; next < end; ++next) {
                    const TLogSample& s = FEdgeSamples[next];
                    if (s.DateTime() >= FQuery.Start && s.DateTime() <= FQuery.End) {
                        buckets.Add(FInstants.UnixMs(s.DateTime()), s.Value());
                    }
                }
            }
        }
        return true;
    }

    // Cold, a long answer waits for one read after another: the index
    // blocks and the day file records at each bucket's edge lie all over the
    // disk. Asked for first, all at once, they are fetched in parallel. The
    // days ahead of series i (FAhead) are planned from their indexes as
    // ReduceIndexed will read them; where a bucket's edge falls in a split
    // group, the records at that time are estimated from the group's times
    // and where its records lie, since its blocks are not read yet. Only a
    // hint: nothing here decides what the answer holds.
    void Prefetch(size_t i, const TBuckets& buckets) {
        const int32_t mindex = FQuery.Series[i].MIndex;
        WillNeedMonthIndexes(FProgramDir, mindex, FAhead);
        TMonthIndex index;
        TNativeFile file;
        int month = -1;
        std::vector<std::optional<size_t>> groupBucket;
        for (const int64_t number : FAhead) {
            const auto day = static_cast<TDateTime>(number);
            const TCalendarDate date = DecodeDate(day);
            if (date.Year * 12 + date.Month != month) {
                month = date.Year * 12 + date.Month;
                index.Open(MonthIndexName(FProgramDir, mindex, day), mindex, date.Year, date.Month);
            }
            const TDayIndex* entry = index.IsOpen() ? index.Day(date.Day) : nullptr;
            if (entry == nullptr || !entry->Blocked || entry->Samples == 0 ||
                BucketOfBlock(buckets, entry->Total)) {
                continue;
            }
            const std::vector<TSampleBlock>* groups = index.Groups(date.Day);
            if (groups == nullptr) {
                continue;
            }
            file.Close();
            file.Open(DayFileDirectory(FProgramDir) + DayFileBaseName(mindex, day),
                      TFileMode::fmOpenRead);
            BucketsOf(buckets, *groups, groupBucket);
            for (size_t g = 0; g < groups->size(); ++g) {
                if (!groupBucket[g]) {
                    index.WillNeedGroup(date.Day, g);
                    WillNeedEdges(buckets, (*groups)[g],
                                  g + 1 < groups->size() ? int64_t{(*groups)[g + 1].Offset}
                                                         : entry->Stamp.Size,
                                  file);
                }
            }
        }
    }

    // Asks for the records of group (which ends at byte end of the day file)
    // around each bucket edge within its times.
    void WillNeedEdges(const TBuckets& buckets, const TSampleBlock& group, int64_t end,
                       TNativeFile& file) {
        const int64_t first = FInstants.UnixMs(group.FirstTime);
        const int64_t last = FInstants.UnixMs(group.LastTime);
        if (group.Count <= 0 || last <= first || end <= group.Offset) {
            return;
        }
        const double bytes = static_cast<double>(end - group.Offset);
        const double blockBytes = bytes * TDayIndex::kBlockSamples / group.Count;
        for (size_t b = buckets.IndexOf(first) + 1; b <= buckets.IndexOf(last); ++b) {
            const double at =
                static_cast<double>(buckets.StartMs(b) - first) / static_cast<double>(last - first);
            const double from = group.Offset + at * bytes - blockBytes;
            file.WillNeed(std::max<int64_t>(group.Offset, static_cast<int64_t>(from)),
                          static_cast<int64_t>(2 * blockBytes));
        }
    }

    // The bucket of each of runs (a day's groups or blocks, in file order),
    // as BucketOfBlock gives it. When the runs lie wholly in the range and
    // in one stretch of a day with one offset from UTC (on a day with a
    // clock change, all on one side of it), their times never decrease and
    // neither do their buckets: the runs between two bucket edges are then
    // found by bisection instead of one by one.
    void BucketsOf(const TBuckets& buckets, const std::vector<TSampleBlock>& runs,
                   std::vector<std::optional<size_t>>& out) {
        out.assign(runs.size(), std::nullopt);
        if (runs.empty()) {
            return;
        }
        const TSampleBlock& front = runs.front();
        const TSampleBlock& back = runs.back();
        if (back.Count == 0 || !(front.FirstTime >= FQuery.Start) ||
            !(back.LastTime <= FQuery.End) ||
            !FInstants.OneOffset(front.FirstTime, back.LastTime)) {
            for (size_t r = 0; r < runs.size(); ++r) {
                out[r] = BucketOfBlock(buckets, runs[r]);
            }
            return;
        }
        // Point k is the first sample of run k / 2 when k is even, its last
        // when k is odd.
        const size_t points = 2 * runs.size();
        const auto bucketOf = [&](size_t k) {
            const TSampleBlock& run = runs[k / 2];
            return buckets.IndexOf(FInstants.UnixMs(k % 2 == 0 ? run.FirstTime : run.LastTime));
        };
        for (size_t from = 0; from < points;) {
            const size_t bucket = bucketOf(from);
            // Galloping, then bisecting: lo is in the bucket, hi is the end
            // or in a later one.
            size_t lo = from;
            size_t hi = from + 1;
            for (size_t step = 2; hi < points && bucketOf(hi) == bucket; step *= 2) {
                lo = hi;
                hi = std::min(points, lo + step);
            }
            while (hi - lo > 1) {
                const size_t mid = lo + (hi - lo) / 2;
                (bucketOf(mid) == bucket ? lo : hi) = mid;
            }
            // Points from to hi - 1 share the bucket, and so do the runs with
            // both of theirs among them.
            for (size_t r = (from + 1) / 2; 2 * r + 1 < hi; ++r) {
                out[r] = bucket;
            }
            from = hi;
        }
    }

    // The one bucket that every sample of a block of a blocked day falls
    // into, with the range holding them all; none otherwise. The block's
    // first and last time are its least and greatest, and within a stretch
    // of a day with one offset from UTC a later local time never gets an
    // earlier bucket.
    std::optional<size_t> BucketOfBlock(const TBuckets& buckets, const TSampleBlock& block) {
        if (block.Count == 0 || !(block.FirstTime >= FQuery.Start) ||
            !(block.LastTime <= FQuery.End) ||
            !FInstants.OneOffset(block.FirstTime, block.LastTime)) {
            return std::nullopt;
        }
        const size_t first = buckets.IndexOf(FInstants.UnixMs(block.FirstTime));
        if (buckets.IndexOf(FInstants.UnixMs(block.LastTime)) != first) {
            return std::nullopt;
        }
        return first;
    }

    void Tell(const THistoryDay& info) {
        if (!info.Error.empty() && FLog) {
            FLog("Day file " + info.Path + " left out of a history answer: " + info.Error);
        }
    }

    THistoryLog FLog;
    bool FDone = false;
    // Of the series being reduced: whether a cold month index is to start
    // Prefetch (once), and the days from the one being reduced on.
    bool FPrefetch = false;
    std::span<const int64_t> FAhead;
    TDirectory FDayFiles;  // where the day files are, for their stamps
    std::shared_ptr<TDayStamps> FStamps;
    // The days of the range that may have day files, of every series.
    std::optional<TDayFileCandidates> FCandidates;
    // The month index last opened, of monitor FIndexMIndex and month
    // FIndexMonth (year * 12 + month).
    TMonthIndex FIndex;
    int32_t FIndexMIndex = 0;
    int FIndexMonth = -1;
    // A group of the day being reduced that is split into its blocks, and
    // the bucket of each (none: read raw).
    struct TSplitGroup {
        TBlockRun Run;
        std::vector<std::optional<size_t>> Buckets;
    };
    // Of the day being reduced: the bucket of each group (none: split), the
    // split groups in order (the first `split` of them; kept for their
    // capacity) and the raw samples of the blocks read raw, in order.
    std::vector<std::optional<size_t>> FGroupBucket;
    std::vector<TSplitGroup> FSplit;
    std::vector<TLogSample> FEdgeSamples;
};

// {"Start":...,"End":...,"Series":[{"Index":...,"Points":[[ms,value],...]},...]}
class TJsonBody : public THistoryBody {
  public:
    using THistoryBody::THistoryBody;

  protected:
    bool Step(std::string& out) override {
        if (!FStarted) {
            FStarted = true;
            out += "{\"Start\":" + JsonQuote(Iso(FQuery.Start)) +
                   ",\"End\":" + JsonQuote(Iso(FQuery.End)) + ",\"Series\":[";
            return true;
        }
        if (FSeries == FQuery.Series.size()) {
            out += "]}";
            return false;
        }
        if (!FOpen) {
            OpenSeries(out);
        } else if (FReduced) {
            WriteBuckets(out);
        } else if (FPos < FSamples.size()) {
            const TLogSample& s = FSamples[FPos++];
            out += FFirstPoint ? "[" : ",[";
            FFirstPoint = false;
            out += std::to_string(FInstants.UnixMs(s.DateTime()));
            out += ',';
            out += JsonNumber(s.Value());
            out += ']';
        } else if (!NextDay(FSeries, FSamples)) {
            CloseSeries(out);
        } else {
            FPos = 0;
        }
        return true;
    }

  private:
    void OpenSeries(std::string& out) {
        const THistorySeries& series = FQuery.Series[FSeries];
        out += FSeries == 0 ? "{" : ",{";
        out += "\"Index\":" + std::to_string(series.MIndex);
        out += ",\"Name\":" + JsonQuote(series.Name);
        out += ",\"Einheit\":" + JsonQuote(series.Unit);
        out += ",\"Faktor\":" + (series.Factor ? JsonNumber(*series.Factor) : "null");
        out += ",\"Points\":[";
        FOpen = true;
        FFirstPoint = true;
        FPos = 0;
        FSamples.clear();
        if (FQuery.Points > 0) {
            FReduced.emplace(Reduce(FSeries));
        }
    }

    void WriteBuckets(std::string& out) {
        const TBuckets& b = *FReduced;
        for (; FPos < b.Count() && out.size() < kPieceBytes; ++FPos) {
            if (b.Empty(FPos)) {
                continue;
            }
            out += FFirstPoint ? "[" : ",[";
            FFirstPoint = false;
            out += std::to_string(b.StartMs(FPos)) + "," + JsonNumber(b.Min(FPos)) + "," +
                   JsonNumber(b.Avg(FPos)) + "," + JsonNumber(b.Max(FPos)) + "]";
        }
        if (FPos == b.Count()) {
            CloseSeries(out);
        }
    }

    void CloseSeries(std::string& out) {
        out += "]}";
        FOpen = false;
        FReduced.reset();
        ++FSeries;
    }

    bool FStarted = false;
    size_t FSeries = 0;  // the series being written
    bool FOpen = false;  // its head is written
    bool FFirstPoint = true;
    std::vector<TLogSample> FSamples;  // of its current day
    std::optional<TBuckets> FReduced;  // its buckets, when reduced
    size_t FPos = 0;                   // in FSamples or FReduced
};

// A CSV text field: quoted when it holds a separator, a quote or a line
// break. Monitor names come from the monitor list, which anyone who edits it
// controls; a spreadsheet opening the download would run a cell that begins
// like a formula, so such a cell gets a leading "'" and is shown as text.
// Numbers never pass here: "-3.5" must stay a number.
std::string CsvTextField(const std::string& text) {
    std::string cell;
    if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) {
        cell = "'";
    }
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos) {
        return cell;
    }
    std::string quoted = "\"";
    for (char ch : cell) {
        quoted += ch;
        if (ch == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string ColumnName(const THistorySeries& series) {
    return series.Unit.empty() ? series.Name : series.Name + " (" + series.Unit + ")";
}

// time,<Name (unit)>,...: one row per poll, or per bucket with a min, avg
// and max column per monitor.
class TCsvBody : public THistoryBody {
  public:
    TCsvBody(THistoryQuery query, std::string programDir, THistoryLog log)
        : THistoryBody(std::move(query), std::move(programDir), std::move(log)),
          FDays(FQuery.Series.size()),
          FPos(FQuery.Series.size()) {}

  protected:
    bool Step(std::string& out) override {
        if (!FStarted) {
            FStarted = true;
            WriteHeader(out);
            FDay = FReaders.empty() ? 1.0 : FReaders[0].FirstDay();
            return true;
        }
        if (FQuery.Points > 0) {
            return StepReduced(out);
        }
        if (WriteRow(out)) {
            return true;
        }
        if (FReaders.empty() || FDay > FReaders[0].LastDay()) {
            return false;
        }
        // The next day of every series, so that their samples meet in rows.
        std::vector<TLogSample> samples;
        for (size_t i = 0; i < FReaders.size(); ++i) {
            ReadDay(i, FDay, samples);
            FDays[i].clear();
            FDays[i].reserve(samples.size());
            for (const TLogSample& s : samples) {
                FDays[i].push_back({s.DateTime(), s.Value()});
            }
            FPos[i] = 0;
        }
        FDay += 1.0;
        return true;
    }

  private:
    struct TSample {
        TDateTime Time;
        double Value;
    };

    void WriteHeader(std::string& out) {
        out += "time";
        for (const THistorySeries& series : FQuery.Series) {
            const std::string name = ColumnName(series);
            if (FQuery.Points > 0) {
                out += "," + CsvTextField(name + " min") + "," + CsvTextField(name + " avg") + "," +
                       CsvTextField(name + " max");
            } else {
                out += "," + CsvTextField(name);
            }
        }
        out += "\r\n";
    }

    // One row of the day being merged; false when the day is used up.
    bool WriteRow(std::string& out) {
        std::optional<TDateTime> first;
        for (size_t i = 0; i < FDays.size(); ++i) {
            if (FPos[i] < FDays[i].size() && (!first || FDays[i][FPos[i]].Time < *first)) {
                first = FDays[i][FPos[i]].Time;
            }
        }
        if (!first) {
            return false;
        }
        out += Iso(*first);
        for (size_t i = 0; i < FDays.size(); ++i) {
            out += ',';
            if (FPos[i] < FDays[i].size() && FDays[i][FPos[i]].Time - *first < kRowWindow) {
                out += FloatToStrGeneral(FDays[i][FPos[i]++].Value, '.');
            }
        }
        out += "\r\n";
        return true;
    }

    bool StepReduced(std::string& out) {
        if (FBuckets.size() < FQuery.Series.size()) {
            FBuckets.push_back(Reduce(FBuckets.size()));
            return true;
        }
        for (; FBucket < FBuckets[0].Count() && out.size() < kPieceBytes; ++FBucket) {
            const bool any = std::any_of(FBuckets.begin(), FBuckets.end(),
                                         [&](const TBuckets& b) { return !b.Empty(FBucket); });
            if (!any) {
                continue;
            }
            const int64_t ms = FBuckets[0].StartMs(FBucket);
            const TDateTime local = UnixMsToLocal(ms);
            out += IsoTime(local, AsUtcMs(local) - ms);
            for (const TBuckets& b : FBuckets) {
                if (b.Empty(FBucket)) {
                    out += ",,,";
                } else {
                    out += "," + FloatToStrGeneral(b.Min(FBucket), '.') + "," +
                           FloatToStrGeneral(b.Avg(FBucket), '.') + "," +
                           FloatToStrGeneral(b.Max(FBucket), '.');
                }
            }
            out += "\r\n";
        }
        return FBucket < FBuckets[0].Count();
    }

    bool FStarted = false;
    TDateTime FDay = 0.0;                     // the next day to merge
    std::vector<std::vector<TSample>> FDays;  // per series, its samples of the day
    std::vector<size_t> FPos;                 // per series, the next sample to write
    std::vector<TBuckets> FBuckets;           // per series, when reduced
    size_t FBucket = 0;                       // the next bucket row
};

// "history_12-13_2026-12-01_2026-12-13.csv"
std::string CsvFileName(const THistoryQuery& query) {
    std::string name = "history_";
    for (size_t i = 0; i < query.Series.size(); ++i) {
        name += (i == 0 ? "" : "-") + std::to_string(query.Series[i].MIndex);
    }
    const auto day = [](TDateTime t) {
        const TCalendarDate d = DecodeDate(t);
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
        return std::string(text);
    };
    return name + "_" + day(query.Start) + "_" + day(query.End) + ".csv";
}

uint64_t HistoryMemory(const THistoryQuery& query) {
    const uint64_t series = query.Series.size();
    const uint64_t buckets = uint64_t(query.Points) * 32;
    if (query.Format == THistoryFormat::Json) {
        return kDayBytes + buckets;
    }
    return series * (query.Points > 0 ? buckets : kDayBytes);
}

}  // namespace

std::unique_ptr<THttpBodySource> MakeHistoryBody(THistoryQuery query, std::string programDir,
                                                 THistoryLog log) {
    if (query.Format == THistoryFormat::Csv) {
        return std::make_unique<TCsvBody>(std::move(query), std::move(programDir), std::move(log));
    }
    return std::make_unique<TJsonBody>(std::move(query), std::move(programDir), std::move(log));
}

void AnswerHistory(const TAnswerContext& context, const THttpRequestInfo& request,
                   THttpResponseInfo& response) {
    THistoryQueryResult parsed = ParseHistoryQuery(request, context.Monitors);
    if (!parsed.Query) {
        response.SetResponseNo(400);
        response.ContentText = parsed.Error;
        response.ContentType = "text/plain";
        response.CharSet = "UTF-8";
        return;
    }
    THistoryQuery& query = *parsed.Query;
    if (!context.TakeMemory(HistoryMemory(query), response)) {
        return;
    }
    response.SetResponseNo(200);
    response.CharSet = "UTF-8";
    if (query.Format == THistoryFormat::Csv) {
        response.ContentType = "text/csv";
        response.AddHeader("Content-Disposition",
                           "attachment; filename=\"" + CsvFileName(query) + "\"");
    } else {
        response.ContentType = "application/json";
    }
    auto log = [&context](const std::string& text) {
        context.Log.Write("damaged day files", text);
    };
    response.ContentSource = MakeHistoryBody(std::move(query), context.ProgramDir, std::move(log));
}

}  // namespace hox
