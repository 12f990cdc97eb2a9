// The history answers of the real service (GET /api/history) over day files
// written by the logging code, read over real sockets: chunked and HTTP/1.0
// bodies, the refusals, and the same samples as "hoxmonctl log dump".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/service_fixture.h"
#include "formats/regional.h"
#include "logging/day_file.h"
#include "support/csv_record.h"

namespace hox::e2e {
namespace {

// Both the service and hoxmonctl run with these. The December samples therefore print in Berlin
// winter time, with the +01:00 offset that the dump comparison appends, and numbers use a decimal
// point.
const std::vector<std::string> kEnvironment = {"LC_ALL=C", "TZ=Europe/Berlin"};

// Splits on '\n' and drops a trailing '\r', so CRLF bodies from the service and LF output of
// hoxmonctl compare alike; a final newline adds no empty line, but blank lines inside the text are
// kept.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

class HistoryApiTest : public TServiceFixture {
  protected:
    HistoryApiTest() {
        SetRegionalFormat(TRegionalFormat{});
        WriteMonitorList(
            "{\"SH\": [{\"Index\": 12, \"Name\": \"Kessel\", \"Faktor\": 0.1, \"Einheit\": 1},"
            " {\"Index\": 13, \"Name\": \"Puffer\", \"Faktor\": 1, \"Einheit\": 2}]}");
        // Three days of monitor 12 every ten minutes, the middle one of
        // monitor 13, and a damaged record in the last day of monitor 12.
        for (int d = 1; d <= 3; ++d) {
            // 144 samples 600 s apart fill exactly one day (144 * 600 = 86400). Base 20 * d gives
            // day 2 the values 40.5, 41.5, 42.5, 43.5, repeating.
            WriteDay(12, EncodeDate(2026, 12, d), 144, 600, 20.0 * d);
        }
        // 48 samples 1800 s apart also fill one day, and their times coincide with every third
        // sample of monitor 12.
        WriteDay(13, EncodeDate(2026, 12, 2), 48, 1800, 50);
        // Corrupting one byte relies on the layout SaveToFile writes: a 24-byte head, then 40-byte
        // records. Both the API and the dump leave that record out, so monitor 12 yields 3 * 144 -
        // 1 = 431 samples.
        const std::string last = DayFileName(Dir(), 12, EncodeDate(2026, 12, 3));
        std::string bytes = ReadFileBytes(last);
        bytes[24 + 40 * 10 + 36] = 'x';  // the value text of the eleventh 40-byte record
        FileWrite(last, bytes);
    }

    // Timestamps are day fractions: sample i lies i * stepSeconds seconds after midnight plus 3
    // ms, e.g. i = 143 with step 600 gives 85800 s. The values cycle from base + 0.5 to base +
    // 3.5.
    void WriteDay(int32_t index, TDateTime day, int count, int stepSeconds, double base) {
        TDayLog list;
        list.SetDate(day);
        list.SetMIndex(index);
        for (int i = 0; i < count; ++i) {
            list.Add(TLogSample(day + i * stepSeconds / 86400.0 + 0.003 / 86400, index,
                                base + 0.5 + i % 4));
        }
        list.SaveToFile(DayFileName(Dir(), index, day));
    }

    // fmCreate replaces the file, so the altered byte string takes the place of the saved day.
    static void FileWrite(const std::string& path, const std::string& bytes) {
        TFileStream file(path, TFileMode::fmCreate);
        file.WriteBuffer(bytes.data(), bytes.size());
    }
};

// The range from November 30 to December 4 is wider than the three written days, for the API and
// the dump alike.
TEST_F(HistoryApiTest, AgreesWithLogDumpOnEverySample) {
    ASSERT_NE(Start({}, kEnvironment), 0);
    for (const char* monitor : {"12", "13"}) {
        const auto csv = Get(std::string("/api/history?Monitor=") + monitor +
                             "&Start=2026-11-30&End=2026-12-04&Format=csv");
        ASSERT_TRUE(csv);
        ASSERT_EQ(csv->Status, 200) << csv->Body;
        const test::TProgramResult dump =
            RunProgram({std::string(HOX_BIN_DIR) + "/hoxmonctl", "log", "dump", "--dir", Dir(),
                        "--monitor", monitor, "--from", "2026-11-30", "--to", "2026-12-04"},
                       kEnvironment);
        ASSERT_FALSE(dump.Stdout.empty()) << dump.Stderr;

        // time,index,value against time+offset,value.
        std::vector<std::string> fromDump;
        // Each dump line time,index,value becomes time+01:00,value. For "T,12,40.5", the text
        // before the first comma gets "+01:00" and the part from the second comma on is kept,
        // giving "T+01:00,40.5". The header and lines with fewer than two commas are skipped.
        for (const std::string& line : Lines(dump.Stdout)) {
            const size_t comma = line.find(',');
            const size_t second = line.find(',', comma + 1);
            if (line.starts_with("time,") || second == std::string::npos) {
                continue;
            }
            fromDump.push_back(line.substr(0, comma) + "+01:00" + line.substr(second));
        }
        std::vector<std::string> fromApi = Lines(csv->Body);
        ASSERT_FALSE(fromApi.empty());
        // The API's first line is its header, which the dump side also drops.
        fromApi.erase(fromApi.begin());
        // 431 for monitor 12, three full days less the damaged record, and 48 for monitor 13.
        EXPECT_EQ(fromApi.size(), std::string(monitor) == "12" ? 3 * 144 - 1 : 48u);
        EXPECT_EQ(fromApi, fromDump) << "monitor " << monitor;
    }
}

TEST_F(HistoryApiTest, AnswersJsonAndCsvInChunks) {
    ASSERT_NE(Start({}, kEnvironment), 0);
    // Monitor=13-12 puts Puffer first: the series follow the order of the request. Without Points,
    // every sample of the day comes back.
    const auto json = Get("/api/history?Monitor=13-12&Start=2026-12-02&End=2026-12-02");
    ASSERT_TRUE(json);
    ASSERT_EQ(json->Status, 200) << json->Body;
    EXPECT_EQ(json->Header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(json->Header("Transfer-Encoding"), "chunked");
    const nlohmann::json doc = nlohmann::json::parse(json->Body);
    EXPECT_EQ(doc["Start"], "2026-12-02T00:00:00.000+01:00");
    ASSERT_EQ(doc["Series"].size(), 2u);
    EXPECT_EQ(doc["Series"][0]["Name"], "Puffer");
    EXPECT_EQ(doc["Series"][0]["Einheit"], "%");
    EXPECT_EQ(doc["Series"][0]["Points"].size(), 48u);
    EXPECT_EQ(doc["Series"][1]["Faktor"], 0.1);
    EXPECT_EQ(doc["Series"][1]["Points"].size(), 144u);

    // Points=24 folds the day into 24 hourly rows with min, avg and max per monitor. The first
    // hour of monitor 12 holds 40.5, 41.5, 42.5, 43.5, 40.5, 41.5, so its min is 40.5.
    const auto csv =
        Get("/api/history?Monitor=12-13&Start=2026-12-02&End=2026-12-02&Format=csv&Points=24");
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->Status, 200) << csv->Body;
    EXPECT_EQ(csv->Header("Content-Type"), "text/csv; charset=UTF-8");
    EXPECT_EQ(csv->Header("Content-Disposition"),
              "attachment; filename=\"history_12-13_2026-12-02_2026-12-02.csv\"");
    const std::vector<std::string> rows = Lines(csv->Body);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[0],
              "time,Kessel (°) min,Kessel (°) avg,Kessel (°) max,Puffer (%) min,Puffer (%) "
              "avg,Puffer (%) max");
    EXPECT_TRUE(rows[1].starts_with("2026-12-02T00:00:00.000+01:00,40.5,")) << rows[1];

    // A HEAD request gets the head alone; an HTTP/1.0 client the body up to
    // the close.
    const auto head = Request(Port(), "HEAD", "/api/history?Monitor=12");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Status, 200);
    EXPECT_TRUE(head->Body.empty());
    // A raw socket sends an HTTP/1.0 request, which cannot take chunked encoding; the loop reads
    // until the service closes the connection.
    TSocket s = Connect(Port());
    ASSERT_TRUE(SendAll(
        s,
        "GET /api/history?Monitor=13&Start=2026-12-02&End=2026-12-02&Format=csv HTTP/1.0\r\n"
        "\r\n"));
    std::string all;
    while (ReadSome(s, all)) {
    }
    const size_t bodyAt = all.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos) << all;
    EXPECT_EQ(all.find("Transfer-Encoding"), std::string::npos);
    // 49 lines: the header and the 48 samples of monitor 13.
    EXPECT_EQ(Lines(all.substr(bodyAt + 4)).size(), 49u);
}

TEST_F(HistoryApiTest, RefusesBadParametersNamingThem) {
    ASSERT_NE(Start({}, kEnvironment), 0);
    struct Case {
        const char* query;
        const char* start;
    };
    // Each case must give 400 with a plain-text body naming the parameter. %2B is an encoded '+',
    // and 2147483648 is one more than the largest 32-bit signed int.
    const Case cases[] = {
        {"", "Wrong Param Monitor: "},
        {"?Monitor=12&Start=2020-01-01&End=2026-01-01", "Wrong Param End: "},
        {"?Monitor=12&Start=noon", "Wrong Param Start: "},
        // Signed texts that are no count of six-second steps, or too large
        // a one, are no "+N" or "-N".
        {"?Monitor=12&Start=-0001-01-01", "Wrong Param Start: "},
        {"?Monitor=12&Start=%2B2147483648", "Wrong Param Start: "},
        {"?Monitor=12&Start=-9223372036854775808", "Wrong Param Start: "},
        {"?Monitor=12&End=%2B2147483648", "Wrong Param End: "},
        // An instant whose local time falls before the year 1.
        {"?Monitor=12&Start=0001-01-01T00:00:00%2B01:00", "Wrong Param Start: "},
        {"?Monitor=12&Points=-5", "Wrong Param Points: "},
        {"?Monitor=12&Format=xls", "Wrong Param Format: "},
    };
    for (const Case& c : cases) {
        const auto answer = Get(std::string("/api/history") + c.query);
        ASSERT_TRUE(answer) << c.query;
        EXPECT_EQ(answer->Status, 400) << c.query;
        EXPECT_TRUE(answer->Body.starts_with(c.start)) << c.query << ": " << answer->Body;
        EXPECT_EQ(answer->Header("Content-Type"), "text/plain; charset=UTF-8");
    }
    // An unencoded "+" arrives as a blank, which is no time either.
    const auto blank = Get("/api/history?Monitor=12&Start=+2147483648");
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->Status, 400) << blank->Body;
    // Other paths without an extension are still unknown.
    const auto other = Get("/api/other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Status, 404);
}

// Monitor names go into the CSV header. A cell starting with =, +, -, @, tab or CR must come back
// with an apostrophe in front.
TEST_F(HistoryApiTest, CsvHeaderCellsAreNoFormulas) {
    // Names as anyone who can edit the monitor list may write them.
    WriteMonitorList(
        "{\"SH\": [{\"Index\": 12, \"Name\": \"=HYPERLINK(\\\"http://evil/\\\",\\\"x\\\")\","
        " \"Faktor\": 0.1, \"Einheit\": 0},"
        " {\"Index\": 13, \"Name\": \"\\t@SUM(1)\", \"Faktor\": 1, \"Einheit\": 0}]}");
    ASSERT_NE(Start({}, kEnvironment), 0);
    // Runs once without Points, giving one column per monitor, and once with Points=4, giving min,
    // avg and max per monitor.
    for (const char* points : {"", "&Points=4"}) {
        // Monitor 14 is in no list; its column header starts with Unbekannt.
        const auto csv = Get(std::string("/api/history?Monitor=12-13-14&Start=2026-12-02&End="
                                         "2026-12-02&Format=csv") +
                             points);
        ASSERT_TRUE(csv);
        ASSERT_EQ(csv->Status, 200) << csv->Body;
        // FirstCsvRecord unquotes the fields, which matters because the first name holds quotes
        // and commas.
        const std::vector<std::string> header = test::FirstCsvRecord(csv->Body);
        const size_t perMonitor = *points == 0 ? 1 : 3;
        ASSERT_EQ(header.size(), 1 + 3 * perMonitor) << csv->Body;
        for (const std::string& cell : header) {
            ASSERT_FALSE(cell.empty());
            EXPECT_EQ(std::string("=+-@\t\r").find(cell[0]), std::string::npos) << cell;
        }
        EXPECT_TRUE(header[1].starts_with("'=HYPERLINK(\"http://evil/\",\"x\")")) << header[1];
        EXPECT_TRUE(header[1 + perMonitor].starts_with("'\t@SUM(1)")) << header[1 + perMonitor];
        EXPECT_TRUE(header.back().starts_with("Unbekannt")) << header.back();
        // Without Points, the body has the header plus 144 rows, since monitor 13's half-hourly
        // times fall on monitor 12's ten-minute ones; with Points=4, it has the header plus 4.
        EXPECT_EQ(Lines(csv->Body).size(), *points == 0 ? 145u : 5u);
    }
}

}  // namespace
}  // namespace hox::e2e
