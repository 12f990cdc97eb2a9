// Test fixture pieces for graph tests: a temporary program directory and day
// files written through TDayLog::SaveToFile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "formats/datetime.h"
#include "logging/day_file.h"
#include "support/temp_dir.h"

namespace hox {

inline TDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int ms = 0) {
    return EncodeDate(year, month, day) + EncodeTime(hour, minute, second, ms);
}

// A program directory in a fresh temporary directory, removed with the fixture.
class DayFilesTest : public ::testing::Test {
  protected:
    // Writes the day file of mindex for the day of the first sample.
    void WriteDay(int32_t mindex, const std::vector<std::pair<TDateTime, double>>& samples) {
        TDayLog list;
        list.SetDate(DateOf(samples.front().first));
        list.SetMIndex(mindex);
        for (const auto& [time, value] : samples) {
            list.Add(TLogSample(time, mindex, value));
        }
        list.SaveToFile(DayFileName(FDir, mindex, samples.front().first));
    }

    test::TempDir FTemp;
    std::string FDir = FTemp.Dir();
};

}  // namespace hox
