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

// The samples with start <= time <= end of the day files, in file order. The
// parsed day files (shared with the cache, not copied) are held while they
// hold up to keepLimit samples; a curve with more is counted and then read
// from its day files again for each pass, so that a long range cannot
// exhaust memory.
class TGraphSamples {
  public:
    // About four months of ten-second samples, 16 MB.
    static constexpr size_t kKeepLimit = size_t{1} << 20;

    // Reads the day files once; what TDayLog::LoadFromFile raises for a
    // file that cannot be read reaches the caller.
    TGraphSamples(const std::string& path, int32_t mIndex, TDateTime start, TDateTime end,
                  size_t keepLimit = kKeepLimit);

    int64_t Count() const { return FCount; }
    // The largest value, but at least 0.0, as TDayLog::GetMaxValue.
    double MaxValue() const { return FMaxValue; }
    bool InMemory() const { return FInMemory; }

    // Calls fn(j, sample) for j = 0 .. Count()-1 in order while fn returns
    // true. Samples that reached the day files after counting are not seen.
    template <typename Fn>
    void ForEach(Fn fn) const {
        int64_t j = 0;
        auto counted = [&](const TGraphSample& s) { return j < FCount && fn(j++, s); };
        if (FInMemory) {
            for (const TGraphDayFile& day : FDays) {
                if (!InRange(*day, counted)) {
                    return;
                }
            }
            return;
        }
        ReadFiles(counted);
    }

  private:
    // Calls fn for every sample of day in range until it returns false;
    // false then.
    template <typename Fn>
    bool InRange(const std::vector<TGraphSample>& day, Fn& fn) const {
        for (const TGraphSample& s : day) {
            if (s.Time >= FStart && s.Time <= FEnd && !fn(s)) {
                return false;
            }
        }
        return true;
    }

    // Calls fn for every sample in range, file after file, until it returns false.
    template <typename Fn>
    void ReadFiles(Fn& fn) const {
        for (const std::string& file : FFiles) {
            const TGraphDayFile day = GraphDayFile(file);
            if (day && !InRange(*day, fn)) {
                return;
            }
        }
    }

    std::vector<std::string> FFiles;
    TDateTime FStart;
    TDateTime FEnd;
    int64_t FCount = 0;
    double FMaxValue = 0.0;
    bool FInMemory = true;             // FDays holds every day file read
    std::vector<TGraphDayFile> FDays;  // empty unless FInMemory
};

}  // namespace hox
