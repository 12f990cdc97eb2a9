// Day indexes against the day files they summarise: blocks hold exactly
// the samples the day file reader gives, index files that are missing,
// stale, cut short, damaged or of another version are found out, and the
// builder thread builds them afresh.
#include "logging/day_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "formats/field_codec.h"
#include "logging/index_builder.h"
#include "os/file.h"
#include "os/stream.h"
#include "support/day_files.h"

namespace hox {
namespace {

using TSamples = std::vector<std::pair<TDateTime, double>>;

// A day of ten-second samples from midnight, n of them.
TSamples Steady(TDateTime day, int n) {
    // Values run from 20.0 to 30.0 in steps of 0.1, scattered by i * 37 % 101: i = 3 gives 111 %
    // 101 = 10, so 21.0.
    TSamples samples;
    for (int i = 0; i < n; ++i) {
        samples.emplace_back(day + i * 10.0 / 86400, 20.0 + (i * 37 % 101) / 10.0);
    }
    return samples;
}

// The bytes of a day file whose header counts `count` records.
std::string DayBytes(int32_t mindex, TDateTime day, const TSamples& samples, int32_t count) {
    // The header is written through the stream writers with a chosen count, which may differ from
    // the number of samples, so that the tests can build files whose count is too high or too low.
    TMemoryStream st;
    StreamWriteInteger(st, 1);
    StreamWriteDate(st, day);
    StreamWriteInteger(st, mindex);
    StreamWriteInteger(st, count);
    for (const auto& [time, value] : samples) {
        TLogSample(time, mindex, value).WriteToStream(&st);
    }
    return st.TakeBytes();
}

// Collects every sample the day file reader yields and skips damaged records. This is what an
// index must agree with.
std::vector<TLogSample> ReadAll(const std::string& path) {
    std::vector<TLogSample> samples;
    ReadDayFile(ReadFileBytes(path), [&](const TDayFileRecord& r) {
        if (r.Sample != nullptr) {
            samples.push_back(*r.Sample);
        }
    });
    return samples;
}

class DayIndexTest : public DayFilesTest {
  protected:
    std::string Path(TDateTime day) const { return DayFileName(FDir, 12, day); }
    // Creates the monitor directory first, because WriteFileBytes is given the full path.
    void Put(TDateTime day, const std::string& bytes) {
        ForceDirectories(ExtractFilePath(Path(day)));
        WriteFileBytes(Path(day), bytes);
    }
    // December 2026 of monitor 12.
    TIndexMonth December() const {
        // The month list is taken afresh on each call, so its days follow whichever day files
        // exist at that moment.
        for (const TIndexMonth& m : ListIndexMonths(FDir, At(2027, 1, 1))) {
            if (m.MIndex == 12 && m.Year == 2026 && m.Month == 12) {
                return m;
            }
        }
        ADD_FAILURE() << "no day files of December 2026";
        return {};
    }
};

TEST_F(DayIndexTest, BlocksHoldExactlyTheSamplesOfTheDayFile) {
    const TDateTime day = At(2026, 12, 1);
    WriteDay(12, Steady(day, 1000));
    const std::optional<TDayIndex> index = BuildDayIndex(Path(day));
    ASSERT_TRUE(index);
    ASSERT_TRUE(index->Blocked);
    EXPECT_EQ(index->Samples, 1000);
    // 1000 = 15 × 64 + 40.
    ASSERT_EQ(index->Blocks.size(), 16u);  // 15 of 64 and one of 40
    ASSERT_EQ(index->Groups.size(), 1u);
    EXPECT_EQ(index->Groups[0].Count, 1000);

    const std::vector<TLogSample> all = ReadAll(Path(day));
    // A run pairs the blocks with the size of the day file they were built from.
    const TBlockRun run{index->Blocks, index->Stamp.Size};
    TDayBlockReader reader;
    ASSERT_TRUE(reader.Open(Path(day), *index));
    // The sample at a position comes from its block alone.
    for (int k : {0, 63, 64, 500, 999}) {
        // The block is k / 64 and the position within it is k % 64: k = 500 gives block 7,
        // position 52.
        const size_t b = static_cast<size_t>(k / TDayIndex::kBlockSamples);
        std::vector<TLogSample> samples;
        ASSERT_TRUE(reader.Read(run, b, samples));
        ASSERT_EQ(samples.size(), static_cast<size_t>(index->Blocks[b].Count));
        const TLogSample& s = samples[static_cast<size_t>(k % TDayIndex::kBlockSamples)];
        EXPECT_EQ(s.DateTime(), all[static_cast<size_t>(k)].DateTime()) << k;
        EXPECT_EQ(s.Value(), all[static_cast<size_t>(k)].Value()) << k;
    }
    TSampleBlock whole;
    for (const TLogSample& s : all) {
        whole.Add(s.DateTime(), s.Value());
    }
    EXPECT_EQ(index->Total.Count, whole.Count);
    EXPECT_EQ(index->Total.Min, whole.Min);
    EXPECT_EQ(index->Total.Max, whole.Max);
    EXPECT_EQ(index->Total.FirstTime, all.front().DateTime());
    EXPECT_EQ(index->Total.LastTime, all.back().DateTime());
    // The sums are compared with a tolerance, since they may be added up in a different order.
    EXPECT_NEAR(index->Total.Sum.Value(), whole.Sum.Value(), 1e-9);

    // A day file that changed since: its block no longer reads as indexed.
    WriteDay(12, Steady(day, 100));
    std::vector<TLogSample> samples;
    TDayBlockReader stale;
    ASSERT_TRUE(stale.Open(Path(day), *index));
    // The reader still opens, but block 15 no longer matches the rewritten 100-sample file, so
    // Read refuses it.
    EXPECT_FALSE(stale.Read(run, 15, samples));
}

TEST_F(DayIndexTest, IrregularDaysHaveNoBlocks) {
    const TDateTime day = At(2026, 12, 1);
    const TSamples samples = Steady(day, 200);
    TSamples backwards = samples;
    std::swap(backwards[100], backwards[101]);
    const std::string clean = DayBytes(12, day, samples, 200);
    std::string damaged = clean;
    // The value text of record 10 becomes no number.
    const TSamples first10(samples.begin(), samples.begin() + 10);
    // The length of the header plus the first ten records is where record 10 starts, and 36 bytes
    // into a record its value text begins.
    damaged[DayBytes(12, day, first10, 200).size() + 36] = 'x';
    struct Case {
        const char* name;
        std::string bytes;
        int32_t samples;
    };
    // Only the damaged record loses a sample; in every case the index count equals what ReadAll
    // gives.
    const Case cases[] = {
        {"clock set back", DayBytes(12, day, backwards, 200), 200},
        {"damaged record", damaged, 199},
        {"records behind the count", DayBytes(12, day, samples, 190), 200},
        {"counted records missing", DayBytes(12, day, samples, 210), 200},
        {"bytes behind the records", clean + "xyz", 200},
    };
    for (const Case& c : cases) {
        Put(day, c.bytes);
        const std::optional<TDayIndex> index = BuildDayIndex(Path(day));
        ASSERT_TRUE(index) << c.name;
        EXPECT_FALSE(index->Blocked) << c.name;
        EXPECT_TRUE(index->Blocks.empty()) << c.name;
        EXPECT_EQ(index->Samples, c.samples) << c.name;
        EXPECT_EQ(static_cast<size_t>(index->Samples), ReadAll(Path(day)).size()) << c.name;
    }
    Put(day, clean);
    // The same day, written clean, is blocked again, so the refusal came from the bytes and not
    // from earlier state.
    EXPECT_TRUE(BuildDayIndex(Path(day))->Blocked);
}

TEST_F(DayIndexTest, MonthIndexIsCheckedAgainstItsDayFiles) {
    WriteDay(12, Steady(At(2026, 12, 1), 300));
    WriteDay(12, Steady(At(2026, 12, 31), 300));
    // This day file is for the current day.
    WriteDay(12, Steady(At(2027, 1, 1), 300));  // today: never indexed
    // Only December 2026 is listed; 1 January 2027 is the current day.
    const std::vector<TIndexMonth> months = ListIndexMonths(FDir, At(2027, 1, 1, 12));
    ASSERT_EQ(months.size(), 1u);
    const TIndexMonth month = months[0];
    EXPECT_EQ(month.Days, (std::vector<int>{1, 31}));
    const std::string path = MonthIndexName(FDir, 12, At(2026, 12, 5));
    EXPECT_EQ(path, FDir + "Log/Index/12_2026_12_Index.dat");

    EXPECT_EQ(CheckMonthIndex(FDir, month), TIndexState::Missing);
    RebuildMonthIndex(FDir, month);
    EXPECT_EQ(CheckMonthIndex(FDir, month), TIndexState::Valid);
    TMonthIndex index;
    ASSERT_TRUE(index.Open(path, 12, 2026, 12));
    ASSERT_NE(index.Day(31), nullptr);
    EXPECT_EQ(index.Day(31)->Samples, 300);
    EXPECT_EQ(index.Day(2), nullptr);
    TBlockRun run;
    ASSERT_TRUE(index.ReadGroup(31, 0, run));
    // 300 samples = 4 × 64 + 44, in five blocks.
    EXPECT_EQ(run.Blocks.size(), 5u);
    EXPECT_EQ(run.End, index.Day(31)->Stamp.Size);
    // A day of 300 samples has only one group.
    EXPECT_FALSE(index.ReadGroup(31, 1, run));
    // The index file records its monitor, year and month, so opening it for another one fails.
    EXPECT_FALSE(index.Open(path, 12, 2026, 11));
    EXPECT_FALSE(index.Open(path, 13, 2026, 12));

    const std::string good = ReadFileBytes(path);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[100] = static_cast<char>(flipped[100] ^ 1);
    std::string future = good;
    // Byte 8 is raised by one, which turns the file into the future version case.
    future[8] = static_cast<char>(good[8] + 1);
    std::string blockFlipped = good;
    // A flip near the end passes Open and is only found when ReadGroup reads the block.
    blockFlipped[blockFlipped.size() - 10] ^= 1;
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 1)},
        {"header only", good.substr(0, 40)},
        {"empty", ""},
        {"directory damaged", flipped},
        {"future version", future},
    };
    for (const Case& c : cases) {
        WriteFileBytes(path, c.bytes);
        EXPECT_EQ(CheckMonthIndex(FDir, month), TIndexState::Damaged) << c.name;
        EXPECT_FALSE(index.Open(path, 12, 2026, 12)) << c.name;
    }
    // Damaged groups and blocks are found when they are read.
    WriteFileBytes(path, blockFlipped);
    ASSERT_TRUE(index.Open(path, 12, 2026, 12));
    EXPECT_NE(index.Groups(31), nullptr);
    EXPECT_FALSE(index.ReadGroup(31, 0, run));
    std::string groupFlipped = good;
    groupFlipped[48 + 31 * 140 + 80 + 20] ^= 1;  // day 31's group, behind day 1's
    WriteFileBytes(path, groupFlipped);
    ASSERT_TRUE(index.Open(path, 12, 2026, 12));
    EXPECT_NE(index.Groups(1), nullptr);
    // Only day 31's group is refused; day 1's group still reads.
    EXPECT_EQ(index.Groups(31), nullptr);
    EXPECT_FALSE(index.ReadGroup(31, 0, run));

    WriteFileBytes(path, good);
    // Day 31 now has 301 samples, so the index is stale.
    WriteDay(12, Steady(At(2026, 12, 31), 301));
    EXPECT_EQ(CheckMonthIndex(FDir, month), TIndexState::Stale);
    RebuildMonthIndex(FDir, month);
    WriteDay(12, Steady(At(2026, 12, 15), 10));
    EXPECT_EQ(CheckMonthIndex(FDir, December()), TIndexState::Stale);
    RebuildMonthIndex(FDir, December());
    EXPECT_EQ(CheckMonthIndex(FDir, December()), TIndexState::Valid);
    RemoveFile(Path(At(2026, 12, 15)));
    EXPECT_EQ(CheckMonthIndex(FDir, December()), TIndexState::Stale);
}

// Groups and blocks that would send readers to the wrong samples are refused
// even when their checksum holds: a group or block short of full before the
// last, or times that go back from one to the next or within one. A day
// whose groups are out of shape is read raw; a group whose blocks are, too.
TEST_F(DayIndexTest, GroupsAndBlocksOutOfShapeAreRefused) {
    const TDateTime day = At(2026, 12, 3);
    // 2100 = 32 × 64 + 52, giving 33 blocks; group 1 holds blocks 16 to 31.
    WriteDay(12, Steady(day, 2100));  // 33 blocks in 3 groups
    const std::string path = MonthIndexName(FDir, 12, day);
    const TDayIndex good = *BuildDayIndex(Path(day));
    ASSERT_EQ(good.Groups.size(), 3u);
    struct Case {
        const char* name;
        std::function<void(TDayIndex&)> change;
        bool groupsGood;
        bool readable;  // group 1's blocks
    };
    const Case cases[] = {
        {"as built", [](TDayIndex&) {}, true, true},
        {"short block first", [](TDayIndex& d) { d.Blocks[16].Count -= 1; }, true, false},
        {"time back between blocks",
         [](TDayIndex& d) { d.Blocks[17].FirstTime = d.Blocks[16].LastTime - 1e-6; }, true, false},
        {"time back within a block",
         [](TDayIndex& d) { d.Blocks[18].LastTime = d.Blocks[18].FirstTime - 1e-6; }, true, false},
        {"blocks not of their group", [](TDayIndex& d) { std::swap(d.Blocks[16], d.Blocks[0]); },
         true, false},
        {"short group first",
         [](TDayIndex& d) {
             d.Groups[0].Count -= 1;
             d.Groups[2].Count += 1;
         },
         false, false},
        {"time back between groups",
         [](TDayIndex& d) { d.Groups[1].FirstTime = d.Groups[0].LastTime - 1e-6; }, false, false},
    };
    for (const Case& c : cases) {
        // WriteMonthIndex writes the changed entries with fresh checksums, so any refusal comes
        // from the shape checks. Day 3 is slot 2.
        std::vector<std::optional<TDayIndex>> days(31);
        days[2] = good;
        c.change(*days[2]);
        WriteMonthIndex(path, 12, 2026, 12, days);
        TMonthIndex index;
        ASSERT_TRUE(index.Open(path, 12, 2026, 12)) << c.name;
        ASSERT_NE(index.Day(3), nullptr) << c.name;
        EXPECT_EQ(index.Groups(3) != nullptr, c.groupsGood) << c.name;
        TBlockRun run;
        EXPECT_EQ(index.ReadGroup(3, 1, run), c.readable) << c.name;
        // A refused group yields an empty run.
        EXPECT_EQ(run.Blocks.size(), c.readable ? 16u : 0u) << c.name;
    }
}

// Waits for the builder to finish more scans than `scans`.
bool AwaitScan(const TIndexBuilder& builder, uint64_t scans) {
    // Polls every 10 ms, for at most 1000 rounds.
    for (int i = 0; i < 1000 && builder.Scans() <= scans; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return builder.Scans() > scans;
}

TEST_F(DayIndexTest, BuilderBuildsMissingIndexesAndRebuildsChangedOnes) {
    WriteDay(12, Steady(At(2026, 11, 30), 100));
    WriteDay(12, Steady(At(2026, 12, 1), 100));
    WriteDay(13, Steady(At(2026, 12, 1), 100));
    std::vector<std::string> log;
    std::mutex logMu;
    // The log callback runs on the builder thread, so it takes the mutex. The one-hour interval
    // leaves only Rescan to start a second scan within the test, and the clock is fixed at 1
    // January 2027.
    TIndexBuilder builder(
        FDir,
        [&](const std::string& text) {
            std::lock_guard lock(logMu);
            log.push_back(text);
        },
        std::chrono::hours(1), [] { return At(2027, 1, 1); });
    builder.Start();
    ASSERT_TRUE(AwaitScan(builder, 0));
    // Three months are built: November and December 2026 for monitor 12, and December 2026 for
    // monitor 13.
    EXPECT_EQ(builder.Done(), 3u);
    EXPECT_EQ(builder.Total(), 3u);
    for (const TIndexMonth& month : ListIndexMonths(FDir, At(2027, 1, 1))) {
        EXPECT_EQ(CheckMonthIndex(FDir, month), TIndexState::Valid);
    }
    {
        std::lock_guard lock(logMu);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_NE(log[0].find("building 3 month indexes"), std::string::npos) << log[0];
        EXPECT_NE(log[1].find("3 of 3 month indexes built"), std::string::npos) << log[1];
    }

    // A day file changed under its index is indexed afresh at the next scan.
    WriteDay(12, Steady(At(2026, 12, 1), 150));
    EXPECT_EQ(CheckMonthIndex(FDir, December()), TIndexState::Stale);
    // The scan count is taken before Rescan, so the wait is for a scan that starts after the
    // change.
    const uint64_t scans = builder.Scans();
    builder.Rescan();
    ASSERT_TRUE(AwaitScan(builder, scans));
    // Only the stale month is rebuilt.
    EXPECT_EQ(builder.Total(), 1u);
    EXPECT_EQ(CheckMonthIndex(FDir, December()), TIndexState::Valid);
    TMonthIndex index;
    ASSERT_TRUE(index.Open(MonthIndexName(FDir, 12, At(2026, 12, 1)), 12, 2026, 12));
    EXPECT_EQ(index.Day(1)->Samples, 150);
}

}  // namespace
}  // namespace hox
