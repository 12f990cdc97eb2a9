// The samples of one graph curve: one monitor's logged values within a time
// range, read from its day files in day order. Used by graph rendering on the
// request's thread; each object belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/datetime.h"
#include "logging/day_file.h"
#include "logging/day_index.h"
#include "os/file.h"

namespace hox {

struct TGraphSample {
    TDateTime Time;
    double Value;
};

// All samples of one day file, in file order; shared and never changed.
using TGraphDayFile = std::shared_ptr<const std::vector<TGraphSample>>;

// The samples of a day file as TDayLog::LoadFromFile reads them, or null
// when the file does not exist; its read errors reach the caller. Files are
// parsed once and kept in a cache of bounded size shared by all threads,
// until their size or modification time changes: past days, which no longer
// change, cost nothing after the first graph that shows them.
TGraphDayFile GraphDayFile(const std::string& filename);

// The day files of monitor mIndex under path that may hold samples of
// start .. end (every whole day from Trunc(start) to Trunc(end)), in day
// order. Short ranges name each day; long ones read the log directory once
// and keep the existing files named exactly as the logging thread names them.
std::vector<std::string> GraphDayFiles(const std::string& path, int32_t mIndex, TDateTime start,
                                       TDateTime end);

// What a walk over a curve's samples reports, in position order. A run
// stands for consecutive samples that a day index summarises.
class TSampleVisitor {
  public:
    // Whether the n samples from position j may come as one run: a pure
    // function of j and n, asked before the samples are reached.
    virtual bool TakeRun(int64_t j, int64_t n) const = 0;
    // The run of samples j .. j + run.Count - 1; false stops the walk.
    virtual bool Run(int64_t j, const TSampleBlock& run) = 0;
    // Sample j; false stops the walk.
    virtual bool Sample(int64_t j, const TGraphSample& s) = 0;

  protected:
    ~TSampleVisitor() = default;
};

// The samples with start <= time <= end of the day files, in file order.
// A day that lies wholly in the range and has a valid index (see
// logging/day_index.h) is counted from its index and walked from its
// summaries where the visitor takes them; any other day is read raw. The
// parsed raw day files (shared with the cache, not copied) are held while
// they hold up to keepLimit samples; a curve with more is counted and then
// read from its day files again for each pass, so that a long range cannot
// exhaust memory. Besides those, a curve holds 48 bytes per day file in its
// range (under 2 MB for a hundred years), and a walk one month's index
// directory, one day's blocks and one block's samples at a time.
class TGraphSamples {
  public:
    // About four months of ten-second samples, 16 MB.
    static constexpr size_t kKeepLimit = size_t{1} << 20;
    // A curve over more days than this asks for what it will read ahead of
    // reading it (see TNativeFile::WillNeed).
    static constexpr size_t kPrefetchDays = 7;

    // Counts the samples: from the day indexes, or by reading the day
    // files; what TDayLog::LoadFromFile raises for a file that cannot be
    // read reaches the caller.
    TGraphSamples(const std::string& path, int32_t mIndex, TDateTime start, TDateTime end,
                  size_t keepLimit = kKeepLimit);

    int64_t Count() const { return FCount; }
    // The largest value, but at least 0.0, as TDayLog::GetMaxValue.
    double MaxValue() const { return FMaxValue; }
    // Every raw day is held in memory.
    bool InMemory() const { return FInMemory; }

    // Reports positions 0 .. Count()-1 in order, as samples or, where the
    // visitor takes them, as runs, until it returns false. Samples that
    // reached the day files after counting are not seen; a day whose file or
    // index changed since is read raw.
    void Walk(TSampleVisitor& visitor) const;

    // Calls fn(j, sample) for j = 0 .. Count()-1 in order while fn returns
    // true.
    template <typename Fn>
    void ForEach(Fn fn) const {
        struct TEach final : TSampleVisitor {
            explicit TEach(Fn& f) : F(f) {}
            bool TakeRun(int64_t, int64_t) const override { return false; }
            bool Run(int64_t, const TSampleBlock&) override { return false; }
            bool Sample(int64_t j, const TGraphSample& s) override { return F(j, s); }
            Fn& F;
        } each(fn);
        Walk(each);
    }

  private:
    // One day file of the range that held samples when counted.
    struct TDayPart {
        int64_t Day = 0;       // its day number
        int32_t Count = 0;     // its samples in the range
        bool Indexed = false;  // every sample in range, counted from the index
        TFileStamp Stamp;      // when Indexed: of the day file and its index entry
        TGraphDayFile Kept;    // when raw and held: its samples
    };
    class TWalker;

    std::string FPath;
    int32_t FMIndex;
    TDateTime FStart;
    TDateTime FEnd;
    int64_t FCount = 0;  // the sum of FDays' Count
    double FMaxValue = 0.0;
    bool FInMemory = true;  // every raw day of FDays is Kept
    std::vector<TDayPart> FDays;
};

}  // namespace hox
