// Graphs drawn with the day indexes are the graphs drawn from the raw day
// files, byte for byte, for random ranges and picture sizes over days with
// gaps, damaged records, records behind the count and a clock set back;
// whether the indexes are there, deleted, cut short, of a future version,
// damaged in their blocks or stale.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/field_codec.h"
#include "graphics/image_codecs.h"
#include "graphs/render.h"
#include "graphs/samples.h"
#include "logging/day_index.h"
#include "logging/index_builder.h"
#include "os/file.h"
#include "os/stream.h"
#include "support/day_files.h"

namespace hox {
namespace {

class GraphIndexTest : public DayFilesTest {
  protected:
    // Twenty days from 20 March 2026 of monitors 12 and 13, every 40 s,
    // some of them irregular.
    void WriteDays() {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> step(-2.0, 2.0);
        for (int32_t mindex : {12, 13}) {
            double value = 40.0;
            for (int d = 0; d < 20; ++d) {
                const TDateTime day = At(2026, 3, 20) + d;
                if (mindex == 13 && d == 4) {
                    continue;  // no day file
                }
                TMemoryStream records;
                int count = 0;
                for (int i = 0; i < 2160; ++i) {
                    if (d == 2 && i > 500 && i < 1500) {
                        continue;  // a gap of eleven hours
                    }
                    TDateTime time = day + i * 40.0 / 86400;
                    if (d == 6 && i >= 1000) {
                        time -= 1.0 / 24;  // the clock set back an hour
                    }
                    value += step(random);
                    // A spike now and then: a column's least and greatest
                    // are not its first and last.
                    const double v = i % 97 == 0 ? value * 3 - 90 : std::round(value * 10) / 10;
                    if (d == 8 && i == 700) {
                        StreamWriteDateTime(records, time);
                        StreamWriteInteger(records, mindex);
                        StreamWriteString(records, "no number");
                    } else {
                        TLogSample(time, mindex, v).WriteToStream(&records);
                    }
                    ++count;
                }
                TMemoryStream file;
                StreamWriteInteger(file, 1);
                StreamWriteDate(file, day);
                StreamWriteInteger(file, mindex);
                // Day 10's last records were appended without their count.
                StreamWriteInteger(file, d == 10 ? count - 30 : count);
                const std::string path = DayFileName(FDir, mindex, day);
                ForceDirectories(ExtractFilePath(path));
                WriteFileBytes(path, file.TakeBytes() + records.TakeBytes());
            }
        }
    }

    void BuildIndexes() {
        for (const TIndexMonth& month : ListIndexMonths(FDir, At(2030, 1, 1))) {
            RebuildMonthIndex(FDir, month);
        }
    }

    std::string IndexPath(int32_t mindex, int month) const {
        return MonthIndexName(FDir, mindex, At(2026, month, 1));
    }

    struct TGraph {
        TDateTime Start, End;
        int Width, Height;
    };

    // Both monitors as one picture, every pixel of it.
    std::string Picture(const TGraph& g) {
        TCurveList curves;
        for (int32_t mindex : {12, 13}) {
            TCurve* curve = curves.Add();
            curve->SetMIndex(mindex);
            curve->SetName(std::to_string(mindex));
            curve->SetColor(mindex == 12 ? clRed : clBlue);
        }
        TGraphRequest request;
        request.ProgramDir = FDir;
        request.Width = g.Width;
        request.Height = g.Height;
        request.Start = g.Start;
        request.End = g.End;
        request.Legend = true;
        return EncodeBmp(*GetGraphBitmap(request, curves));
    }
};

// Counts what a walk reports and checks that every position comes once, in
// order; takes every run of at most MaxRun samples.
struct TWalkCheck final : TSampleVisitor {
    explicit TWalkCheck(int64_t maxRun) : MaxRun(maxRun) {}
    bool TakeRun(int64_t, int64_t n) const override { return n <= MaxRun; }
    bool Run(int64_t j, const TSampleBlock& run) override {
        EXPECT_EQ(Next, j);
        Next += run.Count;
        ++Runs;
        return true;
    }
    bool Sample(int64_t j, const TGraphSample&) override {
        EXPECT_EQ(Next, j);
        ++Next;
        return true;
    }
    int64_t MaxRun;
    int64_t Next = 0;
    int64_t Runs = 0;
};

TEST_F(GraphIndexTest, PicturesWithIndexesEqualRawOnes) {
    WriteDays();
    std::vector<TGraph> graphs = {
        {At(2026, 3, 1), At(2026, 5, 1), 800, 400},                   // every day
        {At(2026, 3, 1), At(2026, 5, 1), 120, 90},                    // many samples a column
        {At(2026, 3, 25), At(2026, 3, 26) - 1e-9, 800, 400},          // one whole day
        {At(2026, 3, 22, 5, 30), At(2026, 3, 29, 18, 10), 300, 200},  // days cut at both ends
        {At(2026, 3, 26), At(2026, 3, 27) - 1e-9, 60, 60},            // the clock set back
        {At(2026, 3, 21), At(2026, 3, 31) - 1e-9, 100, 400},          // the damaged days
    };
    std::mt19937 random(13);
    std::uniform_real_distribution<double> at(At(2026, 3, 19), At(2026, 4, 10));
    std::uniform_int_distribution<int> width(40, 900);
    std::uniform_int_distribution<int> height(60, 400);
    for (int i = 0; i < 40; ++i) {
        const TDateTime a = std::floor(at(random) * 4) / 4;  // whole days now and then
        const TDateTime b = std::floor(at(random) * 4) / 4;
        graphs.push_back({std::min(a, b), std::max(a, b), width(random), height(random)});
    }
    std::vector<std::string> raw;
    for (const TGraph& g : graphs) {
        raw.push_back(Picture(g));
    }

    BuildIndexes();
    // The index is in use: the regular days walk as whole days or as
    // blocks, each position once.
    const TGraphSamples samples(FDir, 12, At(2026, 3, 1), At(2026, 5, 1));
    TWalkCheck days(2160);
    samples.Walk(days);
    EXPECT_EQ(samples.Count(), days.Next);
    EXPECT_EQ(17, days.Runs);
    TWalkCheck blocks(TDayIndex::kBlockSamples);
    samples.Walk(blocks);
    EXPECT_EQ(samples.Count(), blocks.Next);
    EXPECT_EQ(16 * 34 + 19, blocks.Runs);  // 2160 samples a day, 1161 on the day of the gap

    const std::string march = ReadFileBytes(IndexPath(12, 3));
    std::string future = march;
    future[8] = 9;
    std::string damagedBlocks = march;
    damagedBlocks[march.size() - 100] ^= 0x40;
    struct TVariant {
        const char* name;
        std::function<void()> apply;
    };
    const TVariant variants[] = {
        {"built", [] {}},
        {"blocks damaged", [&] { WriteFileBytes(IndexPath(12, 3), damagedBlocks); }},
        {"cut short", [&] { WriteFileBytes(IndexPath(12, 3), march.substr(0, march.size() - 7)); }},
        {"future version", [&] { WriteFileBytes(IndexPath(12, 3), future); }},
        {"deleted", [&] { RemoveFile(IndexPath(12, 3)); }},
        // Last: a day file changes under the index that was built.
        {"stale",
         [&] {
             const std::string path = DayFileName(FDir, 12, At(2026, 3, 25));
             std::string bytes = ReadFileBytes(path);
             const size_t value = bytes.size() - 3;  // in the last record's value text
             bytes[value] = bytes[value] == '1' ? '2' : '1';
             WriteFileBytes(path, bytes);
             raw.clear();
             for (const TGraph& g : graphs) {
                 raw.push_back(Picture(g));
             }
             WriteFileBytes(IndexPath(12, 3), march);
         }},
    };
    for (const TVariant& variant : variants) {
        variant.apply();
        for (size_t i = 0; i < graphs.size(); ++i) {
            ASSERT_TRUE(Picture(graphs[i]) == raw[i]) << variant.name << " graph " << i << ": "
                                                      << graphs[i].Width << "x" << graphs[i].Height;
        }
    }
}

TEST_F(GraphIndexTest, WholeDaysAreCountedAndScaledFromTheIndex) {
    WriteDay(12, {{At(2026, 3, 2, 1), 5.0}, {At(2026, 3, 2, 2), 7.0}});
    WriteDay(12, {{At(2026, 3, 3, 1), 6.0}});
    BuildIndexes();
    // An index that claims another greatest value, with the day file's
    // stamp: a range holding the whole day takes it from there.
    std::vector<std::optional<TDayIndex>> days(31);
    days[1] = BuildDayIndex(DayFileName(FDir, 12, At(2026, 3, 2)));
    days[1]->Total.Max = 1000.0;
    WriteMonthIndex(IndexPath(12, 3), 12, 2026, 3, days);
    const TGraphSamples whole(FDir, 12, At(2026, 3, 1), At(2026, 3, 5));
    EXPECT_EQ(3, whole.Count());
    EXPECT_EQ(1000.0, whole.MaxValue());
    // A range that cuts the day reads it raw.
    const TGraphSamples cut(FDir, 12, At(2026, 3, 2, 1, 30), At(2026, 3, 5));
    EXPECT_EQ(2, cut.Count());
    EXPECT_EQ(7.0, cut.MaxValue());
}

}  // namespace
}  // namespace hox
