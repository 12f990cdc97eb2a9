// The samples of a graph curve: which day files are read, the range filter,
// and that a curve too long to keep in memory reads the same samples again.
#include "graphs/samples.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/stream.h"
#include "support/day_files.h"

namespace hox {
namespace {

// Fixture whose day files are written by DayFilesTest into FDir; each test builds TGraphSamples
// over them and reads back what a pass yields.
class GraphSamplesTest : public DayFilesTest {
  protected:
    // Collects one full pass in order, checking that the index handed with each sample counts up
    // from 0 without gaps; returning true keeps the pass going.
    static std::vector<TGraphSample> All(const TGraphSamples& samples) {
        std::vector<TGraphSample> all;
        samples.ForEach([&](int64_t j, const TGraphSample& s) {
            EXPECT_EQ(static_cast<int64_t>(all.size()), j);
            all.push_back(s);
            return true;
        });
        return all;
    }
};

// Five samples straddle the range: one millisecond before start and after end fall outside, so
// only values 2, 3 and 4 remain, and the first kept time equals start exactly.
TEST_F(GraphSamplesTest, BothEndsOfTheRangeAreIncluded) {
    const TDateTime start = At(2023, 3, 15, 8);
    const TDateTime end = At(2023, 3, 15, 12);
    const TDateTime ms = 1 / kMSecsPerDay;
    WriteDay(7, {{start - ms, 1}, {start, 2}, {At(2023, 3, 15, 10), 3}, {end, 4}, {end + ms, 5}});
    const TGraphSamples samples(FDir, 7, start, end);
    const std::vector<TGraphSample> all = All(samples);
    ASSERT_EQ(3, samples.Count());
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(2, all[0].Value);
    EXPECT_EQ(3, all[1].Value);
    EXPECT_EQ(4, all[2].Value);
    EXPECT_EQ(start, all[0].Time);
}

// Files are written out of date order, and monitor 8 has a file in the range; 13, 15, 16 and 18
// March have no file for monitor 7.
TEST_F(GraphSamplesTest, DaysAreReadInOrderAndMissingDaysAreSkipped) {
    WriteDay(7, {{At(2023, 3, 17, 1), 17}});
    WriteDay(7, {{At(2023, 3, 14, 1), 14}, {At(2023, 3, 14, 2), 14.5}});
    WriteDay(8, {{At(2023, 3, 15, 1), 99}});  // another monitor
    const TGraphSamples samples(FDir, 7, At(2023, 3, 13), At(2023, 3, 18));
    const std::vector<TGraphSample> all = All(samples);
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ(14, all[0].Value);
    EXPECT_EQ(14.5, all[1].Value);
    EXPECT_EQ(17, all[2].Value);
}

// A reversed range yields no samples: Count and MaxValue are 0 and ForEach never calls back.
TEST_F(GraphSamplesTest, EndBeforeStartHasNoSamples) {
    WriteDay(7, {{At(2023, 3, 14, 1), 14}});
    const TGraphSamples samples(FDir, 7, At(2023, 3, 14, 12), At(2023, 3, 14, 0));
    EXPECT_EQ(0, samples.Count());
    EXPECT_EQ(0.0, samples.MaxValue());
    EXPECT_TRUE(All(samples).empty());
}

// Only negative samples still give a maximum of 0.0, not -1; with positive values the largest, 50,
// is returned.
TEST_F(GraphSamplesTest, MaxValueIsNeverBelowZero) {
    WriteDay(7, {{At(2023, 3, 14, 1), -3.5}, {At(2023, 3, 14, 2), -1}});
    EXPECT_EQ(0.0, TGraphSamples(FDir, 7, At(2023, 3, 14), At(2023, 3, 15)).MaxValue());
    WriteDay(8, {{At(2023, 3, 14, 1), 12.25}, {At(2023, 3, 14, 2), 50}, {At(2023, 3, 14, 3), 7}});
    EXPECT_EQ(50.0, TGraphSamples(FDir, 8, At(2023, 3, 14), At(2023, 3, 15)).MaxValue());
}

TEST_F(GraphSamplesTest, LongRangesFindTheSameFilesAsShortOnes) {
    WriteDay(7, {{At(2023, 3, 14, 1), 14}});
    WriteDay(7, {{At(2023, 3, 16, 1), 16}});
    WriteDay(7, {{At(1890, 6, 1, 1), 1890}});  // before day 0
    WriteDay(17, {{At(2023, 3, 15, 1), 99}});  // "17_" must not pass for "7_"
    // Names the logging thread never writes are not day files.
    WriteFileBytes(FDir + "Log/Monitor/7_2023_3_15__Monitor.log", "");
    // 30 February is not a date, so this name must not be taken for a day file.
    WriteFileBytes(FDir + "Log/Monitor/7_2023_02_30_Monitor.log", "");
    WriteFileBytes(FDir + "Log/Monitor/07_2023_03_15_Monitor.log", "");

    const std::vector<std::string> shortRange =
        GraphDayFiles(FDir, 7, At(2023, 3, 1), At(2023, 3, 31));
    EXPECT_EQ(31u, shortRange.size());  // every day named, missing ones skipped on reading
    // A time alone starts on day 0: thousands of days, read from the directory.
    const std::vector<std::string> longRange = GraphDayFiles(FDir, 7, 0.25, At(2023, 12, 31));
    EXPECT_EQ((std::vector<std::string>{DayFileName(FDir, 7, At(2023, 3, 14)),
                                        DayFileName(FDir, 7, At(2023, 3, 16))}),
              longRange);
    // From -1e9 to 1e9 all three monitor-7 files are found, the 1890 one first.
    const std::vector<std::string> fromYearOne = GraphDayFiles(FDir, 7, -1e9, 1e9);
    EXPECT_EQ(3u, fromYearOne.size());
    EXPECT_EQ(DayFileName(FDir, 7, At(1890, 6, 1)), fromYearOne.front());

    // Reading the long range yields only the two March samples, in day order, so the 1890 file and
    // the stray names add nothing.
    const TGraphSamples samples(FDir, 7, 0.25, At(2023, 12, 31));
    const std::vector<TGraphSample> all = All(samples);
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ(14, all[0].Value);
    EXPECT_EQ(16, all[1].Value);
}

// GraphDayFile hands back one parsed result per file as long as the file's time stamp and size
// stay the same.
TEST_F(GraphSamplesTest, AChangedDayFileIsReadAgain) {
    WriteDay(7, {{At(2023, 3, 14, 1), 1.5}, {At(2023, 3, 14, 2), 2.5}});
    const std::string file = DayFileName(FDir, 7, At(2023, 3, 14));
    const TGraphDayFile first = GraphDayFile(file);
    ASSERT_TRUE(first);
    // Equality of the two handles shows the second call reused the first parse.
    EXPECT_EQ(first, GraphDayFile(file));  // unchanged: parsed once

    // The same length, other values, a later time.
    const auto written = std::filesystem::last_write_time(file);
    WriteDay(7, {{At(2023, 3, 14, 1), 3.5}, {At(2023, 3, 14, 2), 4.5}});
    // Moving the time stamp one second on makes the rewrite visible even if it landed within the
    // same clock tick.
    std::filesystem::last_write_time(file, written + std::chrono::seconds(1));
    const TGraphDayFile rewritten = GraphDayFile(file);
    ASSERT_EQ(2u, rewritten->size());
    EXPECT_EQ(3.5, (*rewritten)[0].Value);
    EXPECT_EQ(2u, first->size());  // a reader of the old samples keeps them
    EXPECT_EQ(1.5, (*first)[0].Value);

    // Grown within the same time stamp: the size tells.
    WriteDay(7, {{At(2023, 3, 14, 1), 3.5}, {At(2023, 3, 14, 2), 4.5}, {At(2023, 3, 14, 3), 5}});
    // The time stamp is set back to the previous value, so only the larger size can show the
    // change.
    std::filesystem::last_write_time(file, written + std::chrono::seconds(1));
    EXPECT_EQ(3u, GraphDayFile(file)->size());

    std::filesystem::remove(file);
    // Once the file is gone the result is empty.
    EXPECT_FALSE(GraphDayFile(file));
}

TEST_F(GraphSamplesTest, ACurveBeyondTheKeepLimitIsReadAgain) {
    std::vector<std::pair<TDateTime, double>> day1, day2;
    for (int i = 0; i < 50; ++i) {
        day1.emplace_back(At(2023, 3, 14, 0, i), i);
        day2.emplace_back(At(2023, 3, 15, 0, i), 100 + i);
    }
    WriteDay(7, day1);
    WriteDay(7, day2);
    // 40 samples from day one (minutes 10..49) plus 40 from day two (minutes 0..39) give 80; a
    // keep limit of 20 makes the second instance read the files on each pass.
    const TGraphSamples kept(FDir, 7, At(2023, 3, 14, 0, 10), At(2023, 3, 15, 0, 39));
    const TGraphSamples streamed(FDir, 7, At(2023, 3, 14, 0, 10), At(2023, 3, 15, 0, 39), 20);
    EXPECT_TRUE(kept.InMemory());
    EXPECT_FALSE(streamed.InMemory());
    EXPECT_EQ(80, kept.Count());
    EXPECT_EQ(80, streamed.Count());
    // 139 is day two's minute 39, 100 + 39.
    EXPECT_EQ(139.0, streamed.MaxValue());
    const std::vector<TGraphSample> a = All(kept), b = All(streamed);
    ASSERT_EQ(a.size(), b.size());
    for (size_t j = 0; j < a.size(); ++j) {
        EXPECT_EQ(a[j].Time, b[j].Time) << j;
        EXPECT_EQ(a[j].Value, b[j].Value) << j;
    }

    // A pass never yields more samples than were counted, and it can stop early.
    day2.emplace_back(At(2023, 3, 15, 0, 30, 30), 1000);
    WriteDay(7, day2);
    EXPECT_EQ(80u, All(streamed).size());
    int seen = 0;
    streamed.ForEach([&](int64_t j, const TGraphSample&) {
        ++seen;
        // Returning false after index 4 ends the pass, so exactly five samples (0..4) are seen.
        return j < 4;
    });
    EXPECT_EQ(5, seen);
}

}  // namespace
}  // namespace hox
