// The history reader over real day files: the days of a range in order, the
// samples within it, and what it reports of files it cannot use.
#include "logging/history_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/day_files.h"

namespace hox {
namespace {

class HistoryReaderTest : public DayFilesTest {};

std::vector<double> Values(const std::vector<TLogSample>& samples) {
    std::vector<double> values;
    for (const TLogSample& s : samples) {
        values.push_back(s.Value());
    }
    return values;
}

TEST_F(HistoryReaderTest, ReadsTheDaysOfTheRangeInOrder) {
    WriteDay(12, {{At(2026, 12, 1, 5), 1}, {At(2026, 12, 1, 6), 2}, {At(2026, 12, 1, 7), 3}});
    WriteDay(12, {{At(2026, 12, 3, 5), 4}, {At(2026, 12, 3, 6), 5}});
    WriteDay(13, {{At(2026, 12, 2, 5), 99}});

    // Both ends belong to the range; 2 December has no file of monitor 12.
    THistoryReader reader(FDir, 12, At(2026, 12, 1, 6), At(2026, 12, 3, 5));
    std::vector<TLogSample> samples;
    THistoryDay day;
    ASSERT_TRUE(reader.Next(samples, day));
    EXPECT_EQ(day.Day, At(2026, 12, 1));
    EXPECT_EQ(day.Path, DayFileName(FDir, 12, At(2026, 12, 1)));
    EXPECT_EQ(Values(samples), (std::vector<double>{2, 3}));
    ASSERT_TRUE(reader.Next(samples, day));
    EXPECT_EQ(day.Day, At(2026, 12, 3));
    EXPECT_EQ(Values(samples), (std::vector<double>{4}));
    EXPECT_FALSE(reader.Next(samples, day));
    EXPECT_TRUE(samples.empty());

    EXPECT_FALSE(reader.ReadDay(At(2026, 12, 2), samples, day));
    EXPECT_TRUE(reader.ReadDay(At(2026, 12, 1), samples, day));
    EXPECT_EQ(Values(samples), (std::vector<double>{2, 3}));

    // End before Start: no day at all.
    THistoryReader empty(FDir, 12, At(2026, 12, 3), At(2026, 12, 1));
    EXPECT_FALSE(empty.Next(samples, day));
}

TEST_F(HistoryReaderTest, ReportsDamageAndGoesOn) {
    WriteDay(12, {{At(2026, 12, 1, 5), 1}, {At(2026, 12, 1, 6), 2}});
    FTemp.Write("Log/Monitor/12_2026_12_02_Monitor.log", "cut short");
    WriteDay(12, {{At(2026, 12, 3, 5), 3}});
    // The file of 1 December loses its last record's last byte.
    const std::string first = DayFileName(FDir, 12, At(2026, 12, 1));
    std::string bytes = ReadFileBytes(first);
    FTemp.Write("Log/Monitor/12_2026_12_01_Monitor.log", bytes.substr(0, bytes.size() - 1));

    THistoryReader reader(FDir, 12, At(2026, 12, 1), At(2026, 12, 3, 23));
    std::vector<TLogSample> samples;
    THistoryDay day;
    int problems = 0;
    auto onRecord = [&](const TDayFileRecord& record) { problems += record.Sample == nullptr; };

    ASSERT_TRUE(reader.Next(samples, day, onRecord));
    EXPECT_EQ(Values(samples), (std::vector<double>{1}));
    EXPECT_TRUE(day.Error.empty());
    EXPECT_EQ(problems, 1);

    ASSERT_TRUE(reader.Next(samples, day, onRecord));
    EXPECT_TRUE(samples.empty());
    EXPECT_FALSE(day.Error.empty());

    ASSERT_TRUE(reader.Next(samples, day, onRecord));
    EXPECT_EQ(Values(samples), (std::vector<double>{3}));
    EXPECT_TRUE(day.Error.empty());
}

}  // namespace
}  // namespace hox
