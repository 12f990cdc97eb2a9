/*
 * Reads logged samples from day files into caller-owned vectors. ReadHistoryFile reads one file
 * through ReadDayFile, appending its samples and handing each record to an optional callback.
 * THistoryReader walks the days of its range in order. Next steps a day cursor forward and calls
 * ReadDay. ReadDay skips days without a file and keeps only the samples that lie inside the time
 * range.
 */
#include "logging/history_reader.h"

#include <cmath>
#include <utility>

#include "os/errors.h"
#include "os/file.h"
#include "os/stream.h"

namespace hox {

void ReadHistoryFile(const std::string& path, std::vector<TLogSample>& samples, THistoryDay& day,
                     const THistoryRecordFn& onRecord) {
    day.Path = path;
    day.Read = TDayFileRead();
    day.Error.clear();
    // Samples are appended, so a failure cuts back to this size: the samples already in the
    // vector, from earlier files, survive.
    const size_t before = samples.size();
    try {
        day.Read = ReadDayFile(ReadFileBytes(path), [&](const TDayFileRecord& record) {
            if (record.Sample != nullptr) {
                samples.push_back(*record.Sample);
            }
            if (onRecord) {
                onRecord(record);
            }
        });
    } catch (const EError& e) {
        // A header error comes before any record; a read error before the
        // header: either way nothing of the file counts.
        samples.resize(before);
        day.Error = e.what();
    }
}

THistoryReader::THistoryReader(std::string programDir, int32_t mIndex, TDateTime start,
                               TDateTime end)
    : FProgramDir(std::move(programDir)),
      FMIndex(mIndex),
      FStart(start),
      FEnd(end),
      FFirstDay(std::trunc(start)),
      FLastDay(std::trunc(end)),
      FDay(FFirstDay) {
    // A NaN bound would make every day comparison false; setting first day 1 and last day 0 keeps
    // the FirstDay() > LastDay() rule for an empty range.
    if (std::isnan(start) || std::isnan(end)) {
        FFirstDay = FDay = 1.0;
        FLastDay = 0.0;
    }
}

bool THistoryReader::Next(std::vector<TLogSample>& samples, THistoryDay& day,
                          const THistoryRecordFn& onRecord) {
    samples.clear();
    while (FDay <= FLastDay) {
        const TDateTime next = FDay;
        // The cursor moves on before the read, so a day without a file is passed over and never
        // probed twice.
        FDay += 1.0;
        if (ReadDay(next, samples, day, onRecord)) {
            return true;
        }
    }
    return false;
}

bool THistoryReader::ReadDay(TDateTime dayNumber, std::vector<TLogSample>& samples,
                             THistoryDay& day, const THistoryRecordFn& onRecord) const {
    samples.clear();
    const std::string path = DayFileName(FProgramDir, FMIndex, dayNumber);
    if (!FileExists(path)) {
        return false;
    }
    day.Day = dayNumber;
    ReadHistoryFile(path, samples, day, onRecord);
    // The test is negated so that a sample whose time compares false (NaN) is dropped too. With
    // start 10.25 and end 10.75, a sample of day 10 at 10.1 goes.
    std::erase_if(samples, [this](const TLogSample& s) {
        return !(s.DateTime() >= FStart && s.DateTime() <= FEnd);
    });
    return true;
}

}  // namespace hox
