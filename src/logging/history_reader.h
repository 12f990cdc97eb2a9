// The history of one monitor over a range of time, read day file by day file:
// the one way hoxmonctl's "log dump" and the web server's history answers
// read logged samples, so that both show the same samples. Each reader
// belongs to one thread; any number may read the same files at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/datetime.h"
#include "logging/day_file.h"

namespace hox {

// What the reader found in one day file besides its samples.
struct THistoryDay {
    std::string Path;
    TDateTime Day = 0.0;
    TDayFileRead Read;  // what ReadDayFile counted
    // Why the file gave no samples at all (it could not be read, or its
    // header is damaged); empty when it was read.
    std::string Error;
};

// Sees every counted record of a day file as ReadDayFile delivers it,
// readable or not.
using THistoryRecordFn = std::function<void(const TDayFileRecord&)>;

// Reads one day file with ReadDayFile: its samples into `samples` (appended,
// in file order), every record to onRecord when one is given. A file that
// cannot be read or whose header is damaged fills day.Error and adds nothing.
void ReadHistoryFile(const std::string& path, std::vector<TLogSample>& samples, THistoryDay& day,
                     const THistoryRecordFn& onRecord = {});

class THistoryReader {
  public:
    // The samples with start <= time <= end in the day files of monitor
    // mIndex under programDir (the directory holding Log/Monitor/), of every
    // day from Trunc(start) to Trunc(end), in day order. Days without a file
    // are passed over. The caller bounds the range: each day is probed.
    THistoryReader(std::string programDir, int32_t mIndex, TDateTime start, TDateTime end);

    // Reads the next day that has a file: its samples in range, in file
    // order, replace those in `samples`. False once every day is read.
    bool Next(std::vector<TLogSample>& samples, THistoryDay& day,
              const THistoryRecordFn& onRecord = {});

    // Reads the file of one day (a whole day number) as Next does; false,
    // with `samples` empty, when that day has no file.
    bool ReadDay(TDateTime dayNumber, std::vector<TLogSample>& samples, THistoryDay& day,
                 const THistoryRecordFn& onRecord = {}) const;

    // The whole days of the range; FirstDay() > LastDay() for none.
    TDateTime FirstDay() const { return FFirstDay; }
    TDateTime LastDay() const { return FLastDay; }

  private:
    std::string FProgramDir;
    int32_t FMIndex;
    TDateTime FStart;
    TDateTime FEnd;
    TDateTime FFirstDay;
    TDateTime FLastDay;
    TDateTime FDay;  // the next day Next looks at
};

}  // namespace hox
