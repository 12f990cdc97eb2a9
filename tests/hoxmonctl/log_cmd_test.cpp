// "hoxmonctl log dump": the real program on day files written by the logging code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/regional.h"
#include "logging/day_file.h"
#include "os/stream.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TProgramResult;

class LogDumpTest : public ::testing::Test {
  protected:
    // Tests change the process-wide regional format that Day writes with. Resetting it here keeps
    // a comma format from reaching later tests' files.
    void TearDown() override { SetRegionalFormat(TRegionalFormat{}); }

    // "hoxmonctl log dump" with args, on a point system whatever the test's
    // environment says.
    TProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {std::string(HOX_BIN_DIR) + "/hoxmonctl", "log", "dump"});
        return test::RunProgram(args, {"LC_ALL=C"});
    }

    // A day file of monitor index for day with the given (time, value) samples.
    std::string Day(int32_t index, int y, int m, int d, const std::vector<double>& values) {
        TDayLog list;
        const TDateTime day = EncodeDate(y, m, d);
        list.SetDate(day);
        list.SetMIndex(index);
        // Samples start at 08:00:00.005 on the day and step 10 seconds, so three values get :00,
        // :10 and :20.
        for (size_t i = 0; i < values.size(); ++i)
            list.Add(
                TLogSample(day + EncodeTime(8, 0, static_cast<int>(i) * 10, 5), index, values[i]));
        // The file gets the name the logging code uses for this monitor and day under the
        // temporary root, so --dir lookups find it. Dir() has names appended to it directly, so it
        // ends in a separator.
        const std::string path = DayFileName(FDir.Dir(), index, day);
        list.SaveToFile(path);
        return path;
    }

    test::TempDir FDir;
};

TEST_F(LogDumpTest, PrintsOneFileAsCsv) {
    // The value 1e-7 prints as 1E-7, and every time keeps its 5 ms.
    const std::string path = Day(17, 2022, 12, 29, {21.5, -0.25, 1e-7});
    const TProgramResult r = Run({path});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout,
              "time,index,value\n"
              "2022-12-29T08:00:00.005,17,21.5\n"
              "2022-12-29T08:00:10.005,17,-0.25\n"
              "2022-12-29T08:00:20.005,17,1E-7\n");
    EXPECT_EQ(r.Stderr, "");
}

TEST_F(LogDumpTest, ReportsDamagedRecordsAndGoesOn) {
    SetRegionalFormat(TRegionalFormat{','});
    const std::string comma = Day(3, 2023, 5, 1, {1.5});
    // The format is back to a point before the index-4 file is written, so only the index-3 record
    // has a comma.
    SetRegionalFormat(TRegionalFormat{});
    const std::string bytes = ReadFileBytes(Day(4, 2023, 5, 1, {2.5, 3.5}));
    // Count 4: record 1 with a comma, records 2 and 3 fine, record 4 missing,
    // and a cut-off tail.
    std::string mixed = bytes.substr(0, 20) + std::string("\x04\0\0\0", 4) +
                        ReadFileBytes(comma).substr(24) + bytes.substr(24);
    // Bytes 0 to 19 are the index-4 header and 20 to 23 the count, and records begin at offset 24.
    // That is why both record parts are cut from offset 24.
    WriteFileBytes(FDir.Dir() + "mixed.log", mixed);

    const TProgramResult r = Run({FDir.Dir() + "mixed.log"});
    // A left-out record makes the run exit 1, yet the readable records still print.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Stdout,
              "time,index,value\n"
              "2023-05-01T08:00:00.005,4,2.5\n"
              "2023-05-01T08:00:10.005,4,3.5\n");
    EXPECT_NE(r.Stderr.find("record 1 at offset 24 left out"), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find("1 of 4 counted records missing"), std::string::npos) << r.Stderr;

    // Once --decimal names the comma, the same comma record reads cleanly with exit 0.
    const TProgramResult asComma = Run({"--decimal", ",", comma});
    EXPECT_EQ(asComma.ExitCode, 0) << asComma.Stderr;
    EXPECT_EQ(asComma.Stdout, "time,index,value\n2023-05-01T08:00:00.005,3,1.5\n");
}

TEST_F(LogDumpTest, PrintsWholeRecordsBehindTheCount) {
    const std::string path = Day(5, 2023, 5, 1, {1, 2, 3});
    std::string bytes = ReadFileBytes(path);
    // Byte 20 is the low byte of the count, so the file now claims 1 record while holding 3.
    bytes[20] = 1;  // the count says 1 of the 3 records
    WriteFileBytes(path, bytes);
    const TProgramResult r = Run({path});
    // Whole records past the count are printed too, with only a warning and exit 0.
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout,
              "time,index,value\n"
              "2023-05-01T08:00:00.005,5,1\n"
              "2023-05-01T08:00:10.005,5,2\n"
              "2023-05-01T08:00:20.005,5,3\n");
    EXPECT_NE(r.Stderr.find("2 records behind the count of 1 read as well"), std::string::npos)
        << r.Stderr;
}

TEST_F(LogDumpTest, ReportsATailAndABadHeader) {
    const std::string path = Day(5, 2023, 5, 1, {1});
    WriteFileBytes(path, ReadFileBytes(path) + "xyz");
    TProgramResult r = Run({path});
    // Trailing bytes only draw a warning with exit 0, while a file too short for its header exits
    // 1.
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Stderr.find("3 bytes behind the last counted record"), std::string::npos)
        << r.Stderr;

    WriteFileBytes(path, "short");
    r = Run({path});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("damaged header"), std::string::npos) << r.Stderr;

    r = Run({FDir.Dir() + "none.log"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("no such file"), std::string::npos);
}

TEST_F(LogDumpTest, PrintsARangeOfDays) {
    Day(5, 2023, 1, 30, {1, 2});
    Day(5, 2023, 2, 1, {3});
    // Monitor 6 has a day inside the range but must not appear, and monitor 5 has no file for
    // January 31.
    Day(6, 2023, 1, 31, {99});
    const std::string expected =
        "time,index,value\n"
        "2023-01-30T08:00:00.005,5,1\n"
        "2023-01-30T08:00:10.005,5,2\n"
        "2023-02-01T08:00:00.005,5,3\n";
    // --dir works both with the root given to DayFileName and with its Log/Monitor folder, and
    // gives the same output for each.
    for (const std::string& dir : {FDir.Dir(), FDir.Dir() + "Log/Monitor"}) {
        SCOPED_TRACE(dir);
        const TProgramResult r =
            Run({"--dir", dir, "--monitor", "5", "--from", "2023-01-30", "--to", "2023-02-02"});
        EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
        EXPECT_EQ(r.Stdout, expected);
    }
    // Without --to, only the --from day is printed.
    const TProgramResult one = Run({"--dir", FDir.Dir(), "--monitor", "5", "--from", "2023-02-01"});
    EXPECT_EQ(one.Stdout, "time,index,value\n2023-02-01T08:00:00.005,5,3\n");
}

TEST_F(LogDumpTest, UsageErrorsExitTwo) {
    const std::string d = FDir.Dir();
    // Each of these exits 2: an impossible date, --from after --to, no --monitor, a non-numeric
    // monitor, a file name together with --dir, --decimal without a value, an unknown option and
    // no arguments at all.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--dir", d, "--monitor", "5", "--from", "2023-02-30"},
             {"--dir", d, "--monitor", "5", "--from", "2023-02-03", "--to", "2023-02-01"},
             {"--dir", d, "--from", "2023-02-01"},
             {"--dir", d, "--monitor", "x"},
             {"a.log", "--dir", d},
             {"--decimal"},
             {"--bogus"},
             {}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_EQ(Run(args).ExitCode, 2);
    }
    const TProgramResult help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Stdout.find("Usage: hoxmonctl log dump"), std::string::npos);
}

// "hoxmonctl log summaries": finds missing, stale and damaged day indexes
// and builds them afresh.
TEST_F(LogDumpTest, SummariesAreCheckedAndRebuilt) {
    const std::vector<std::string> summaries = {std::string(HOX_BIN_DIR) + "/hoxmonctl", "log",
                                                "summaries", "--dir", FDir.Dir()};
    // This uses the same C locale as Run, but with "log summaries --dir" in front.
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = summaries;
        args.insert(args.end(), more.begin(), more.end());
        return test::RunProgram(args, {"LC_ALL=C"});
    };
    const std::string jan = Day(5, 2023, 1, 31, {1, 2});
    Day(5, 2023, 2, 1, {3});
    Day(6, 2023, 2, 1, {4});

    TProgramResult r = run({});
    EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
    // Each monitor and month has its own index, named monitor_year_month. A check without
    // --rebuild only reports, and it exits 1 while any index is not valid.
    EXPECT_EQ(r.Stdout,
              "5_2023_01: missing\n5_2023_02: missing\n6_2023_02: missing\n"
              "3 month indexes, 3 not valid\n");
    r = run({"--rebuild"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("3 month indexes, 3 not valid, 3 rebuilt"), std::string::npos);
    r = run({});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "3 month indexes, 0 not valid\n");

    // Writing the January day again with an extra sample makes its month index stale, and flipping
    // one bit of the index-6 file makes that index damaged.
    Day(5, 2023, 1, 31, {1, 2, 3});
    const std::string index = FDir.Dir() + "Log/Index/6_2023_02_Index.dat";
    std::string bytes = ReadFileBytes(index);
    bytes[50] = static_cast<char>(bytes[50] ^ 0x10);
    WriteFileBytes(index, bytes);
    r = run({});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Stdout, "5_2023_01: stale\n6_2023_02: damaged\n3 month indexes, 2 not valid\n");
    EXPECT_EQ(run({"--rebuild"}).ExitCode, 0);
    EXPECT_EQ(run({}).ExitCode, 0);
    EXPECT_EQ(run({"--bogus"}).ExitCode, 2);
    // An unknown option exits 2, while a directory that does not exist exits 1.
    EXPECT_EQ(run({"--dir", FDir.Dir() + "nowhere"}).ExitCode, 1);
}

}  // namespace
}  // namespace hox
