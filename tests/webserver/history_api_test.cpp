// The bodies of history answers, made piece by piece from real day files and
// read back with a JSON parser and as CSV lines. Europe/Berlin time.
#include "webserver/history_api.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "support/csv_record.h"
#include "support/day_files.h"
#include "webserver/history_time_zone.h"

namespace hox {
namespace {

// Unix milliseconds of a Berlin winter time (UTC+1).
int64_t WinterMs(int year, int month, int day, int hour, int minute = 0, int second = 0,
                 int ms = 0) {
    // Shifts the Berlin wall time's day count to the Unix epoch by 25569 days, scales it to
    // milliseconds and rounds, then subtracts one hour because winter time is UTC+1; for example,
    // 1 Dec 2026 00:00 local gives 30 Nov 23:00 UTC.
    return std::llround((At(year, month, day, hour, minute, second, ms) - 25569.0) * kMSecsPerDay) -
           3600000;
}

// Splits a CSV body at each CR LF, and only at CR LF, so a bare LF stays inside its line; an empty
// text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    // Start only reaches the end when the text closes with a CR LF, so text left after the last
    // separator fails the test.
    EXPECT_EQ(start, text.size()) << "the last line has no CR LF";
    return lines;
}

class HistoryBodyTest : public DayFilesTest {
  protected:
    HistoryBodyTest() {
        // Two monitors polled together, a few milliseconds apart, over two
        // days; monitor 13 has no file for the second day.
        WriteDay(12, {{At(2026, 12, 1, 0, 0, 0, 5), 60.5},
                      {At(2026, 12, 1, 6, 0, 0, 1), 61.0},
                      {At(2026, 12, 1, 23, 59, 59, 999), 62.25}});
        // Monitor 13's samples lie 2 ms and 1 ms from monitor 12's, and CsvHasOneRowPerPoll
        // expects each such pair in one row stamped with the earlier time.
        WriteDay(13, {{At(2026, 12, 1, 0, 0, 0, 7), 1}, {At(2026, 12, 1, 6, 0, 0, 0), 0}});
        // The second day exists for monitor 12 alone, so 13 has nothing there and its CSV cells
        // stay empty.
        WriteDay(12, {{At(2026, 12, 2, 12), 70}, {At(2026, 12, 2, 18), -3.5}});
    }

    // Series 13 has a comma and quotes in its name and no unit or factor, which tests quoting and
    // null. End is the last millisecond of 2 Dec, so both whole days are in range. Points 0 asks
    // for every sample.
    THistoryQuery Query(THistoryFormat format, int points = 0) const {
        THistoryQuery q;
        q.Series = {{12, "Kessel", "°", 0.1}, {13, "Pumpe, \"P1\"", "", std::nullopt}};
        q.Start = At(2026, 12, 1);
        q.End = At(2026, 12, 2) + EncodeTime(23, 59, 59, 999);
        q.Format = format;
        q.Points = points;
        return q;
    }

    // The whole body, asked for piece by piece as the server does.
    std::string Body(THistoryQuery query) {
        // The log lines go into FLog so a test can count and read them.
        auto source = MakeHistoryBody(std::move(query), FDir,
                                      [this](const std::string& line) { FLog.push_back(line); });
        std::string body;
        // An empty piece ends the body; the cap turns a source that never ends into a failure
        // rather than a hung test.
        for (int pieces = 0; pieces < 10000; ++pieces) {
            std::string piece;
            source->NextPiece(piece);
            if (piece.empty()) {
                return body;
            }
            body += piece;
        }
        ADD_FAILURE() << "the body does not end";
        return body;
    }

    std::vector<std::string> FLog;
};

TEST_F(HistoryBodyTest, JsonHoldsEverySampleInTimeOrder) {
    const nlohmann::json doc = nlohmann::json::parse(Body(Query(THistoryFormat::Json)));
    // Start and End are written as local times with the winter offset.
    EXPECT_EQ(doc["Start"], "2026-12-01T00:00:00.000+01:00");
    EXPECT_EQ(doc["End"], "2026-12-02T23:59:59.999+01:00");
    ASSERT_EQ(doc["Series"].size(), 2u);
    const nlohmann::json& boiler = doc["Series"][0];
    EXPECT_EQ(boiler["Index"], 12);
    EXPECT_EQ(boiler["Name"], "Kessel");
    EXPECT_EQ(boiler["Einheit"], "°");
    EXPECT_EQ(boiler["Faktor"], 0.1);
    // Raw points are [Unix ms, value] pairs in time order across both day files, with values as
    // stored rather than scaled by Faktor.
    const nlohmann::json expected = {{WinterMs(2026, 12, 1, 0, 0, 0, 5), 60.5},
                                     {WinterMs(2026, 12, 1, 6, 0, 0, 1), 61.0},
                                     {WinterMs(2026, 12, 1, 23, 59, 59, 999), 62.25},
                                     {WinterMs(2026, 12, 2, 12), 70},
                                     {WinterMs(2026, 12, 2, 18), -3.5}};
    EXPECT_EQ(boiler["Points"], expected);
    const nlohmann::json& pump = doc["Series"][1];
    EXPECT_EQ(pump["Name"], "Pumpe, \"P1\"");
    // A series without a factor gets JSON null.
    EXPECT_TRUE(pump["Faktor"].is_null());
    EXPECT_EQ(pump["Points"].size(), 2u);

    // A range within the days keeps only its samples, both ends included.
    THistoryQuery narrow = Query(THistoryFormat::Json);
    // Starting 1 ms after 06:00 drops 60.5 and both of monitor 13's samples; End equals the 12:00
    // sample, so 61.0, 62.25 and 70 remain.
    narrow.Start = At(2026, 12, 1, 6, 0, 0, 1);
    narrow.End = At(2026, 12, 2, 12);
    const nlohmann::json cut = nlohmann::json::parse(Body(narrow));
    EXPECT_EQ(cut["Series"][0]["Points"].size(), 3u);
    EXPECT_EQ(cut["Series"][1]["Points"].size(), 0u);
}

TEST_F(HistoryBodyTest, PointsReduceToBucketsThatKeepThePeaks) {
    // Two buckets of one day each.
    const nlohmann::json doc = nlohmann::json::parse(Body(Query(THistoryFormat::Json, 2)));
    // Two days over two points gives one-day buckets stamped at local midnight, as [start, min,
    // avg, max]. Day one: (60.5+61+62.25)/3 = 61.25. Day two: (70-3.5)/2 = 33.25.
    const nlohmann::json expected = {{WinterMs(2026, 12, 1, 0), 60.5, 61.25, 62.25},
                                     {WinterMs(2026, 12, 2, 0), -3.5, 33.25, 70}};
    EXPECT_EQ(doc["Series"][0]["Points"], expected);
    // Buckets without samples are left out.
    EXPECT_EQ(doc["Series"][1]["Points"], nlohmann::json({{WinterMs(2026, 12, 1, 0), 0, 0.5, 1}}));
}

TEST_F(HistoryBodyTest, CsvHasOneRowPerPoll) {
    const std::vector<std::string> lines = Lines(Body(Query(THistoryFormat::Csv)));
    // The header appends the unit in parentheses only when it is not empty, and quotes the pump's
    // name with doubled quotes. Values are written in short form (61, not 61.0).
    const std::vector<std::string> expected = {
        "time,Kessel (°),\"Pumpe, \"\"P1\"\"\"", "2026-12-01T00:00:00.005+01:00,60.5,1",
        "2026-12-01T06:00:00.000+01:00,61,0",    "2026-12-01T23:59:59.999+01:00,62.25,",
        "2026-12-02T12:00:00.000+01:00,70,",     "2026-12-02T18:00:00.000+01:00,-3.5,",
    };
    EXPECT_EQ(lines, expected);

    const std::vector<std::string> reduced = Lines(Body(Query(THistoryFormat::Csv, 2)));
    // Each series gets min, avg and max columns. Monitor 13's empty second bucket becomes three
    // empty cells here, while JSON leaves that bucket out.
    const std::vector<std::string> expectedReduced = {
        "time,Kessel (°) min,Kessel (°) avg,Kessel (°) max,\"Pumpe, \"\"P1\"\" min\","
        "\"Pumpe, \"\"P1\"\" avg\",\"Pumpe, \"\"P1\"\" max\"",
        "2026-12-01T00:00:00.000+01:00,60.5,61.25,62.25,0,0.5,1",
        "2026-12-02T00:00:00.000+01:00,-3.5,33.25,70,,,",
    };
    EXPECT_EQ(reduced, expectedReduced);
}

TEST_F(HistoryBodyTest, CsvNamesThatLookLikeFormulasStayText) {
    // A spreadsheet takes a cell that begins with one of these for a formula.
    const auto looksLikeFormula = [](const std::string& cell) {
        return !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string::npos;
    };
    struct Case {
        std::string name;
        std::string shown;  // the header cell as a spreadsheet reads it
    };
    // Names starting with =, +, -, @, tab or CR gain a leading apostrophe, including one that
    // holds CR LF and quotes. Other names, even one already starting with an apostrophe, pass
    // unchanged.
    const Case cases[] = {
        {"=HYPERLINK(\"http://evil/\",\"x\")", "'=HYPERLINK(\"http://evil/\",\"x\")"},
        {"+1+1", "'+1+1"},
        {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
        {"@SUM(1+1)", "'@SUM(1+1)"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "'\r=1+1"},
        {"=1,\"2\"\r\n=3", "'=1,\"2\"\r\n=3"},
        {"Kessel", "Kessel"},
        {"Puffer, \"oben\" -5", "Puffer, \"oben\" -5"},
        {"'=1", "'=1"},
    };
    for (const Case& c : cases) {
        THistoryQuery q = Query(THistoryFormat::Csv);
        // With an empty unit, the header cell is the bare name.
        q.Series = {{12, c.name, "", 1.0}};
        const std::string body = Body(q);
        // FirstCsvRecord undoes the quoting, so header[1] is the cell text a spreadsheet would
        // see.
        const std::vector<std::string> header = test::FirstCsvRecord(body);
        ASSERT_EQ(header.size(), 2u) << c.name;
        EXPECT_FALSE(looksLikeFormula(header[1])) << c.name;
        EXPECT_EQ(header[1], c.shown);
        // Values are numbers, not names: a negative one keeps its sign.
        EXPECT_NE(body.find(",-3.5\r\n"), std::string::npos) << body;

        // The reduced header adds the suffixes after the prefixed name, so the apostrophe stays
        // first.
        q.Points = 2;
        const std::vector<std::string> reduced = test::FirstCsvRecord(Body(q));
        const std::vector<std::string> expected = {"time", c.shown + " min", c.shown + " avg",
                                                   c.shown + " max"};
        EXPECT_EQ(reduced, expected) << c.name;
    }
}

TEST_F(HistoryBodyTest, LeavesOutAndLogsADayFileThatCannotBeRead) {
    // Five bytes cannot be a day file. The answer keeps monitor 13's two first-day points and logs
    // exactly one line naming the file.
    FTemp.Write("Log/Monitor/13_2026_12_02_Monitor.log", "short");
    const nlohmann::json doc = nlohmann::json::parse(Body(Query(THistoryFormat::Json)));
    EXPECT_EQ(doc["Series"][1]["Points"].size(), 2u);
    ASSERT_EQ(FLog.size(), 1u);
    EXPECT_NE(FLog[0].find("13_2026_12_02_Monitor.log"), std::string::npos) << FLog[0];
}

TEST_F(HistoryBodyTest, ALongRangeGoesOutInBoundedPieces) {
    // A month of ten-second samples of one day, copied to every day.
    std::vector<std::pair<TDateTime, double>> day;
    for (int i = 0; i < 8640; ++i) {
        // Step i lies i*10 seconds after midnight, so 8640 steps fill one day; values run 0 to 99.
        day.emplace_back(At(2026, 11, 1) + i * 10.0 / 86400, i % 100);
    }
    for (int d = 0; d < 30; ++d) {
        for (auto& sample : day) {
            // DateOf strips the previous day, leaving the time of day, which is moved onto day d.
            // The vector is rewritten in place for each day.
            sample.first = At(2026, 11, 1 + d) + (sample.first - DateOf(sample.first));
        }
        WriteDay(20, day);
    }
    THistoryQuery q;
    q.Series = {{20, "Flamme", "", 1.0}};
    q.Start = At(2026, 11, 1);
    q.End = At(2026, 11, 30, 23, 59, 59);
    auto source = MakeHistoryBody(q, FDir, nullptr);
    size_t largest = 0;
    size_t points = 0;
    for (std::string piece;; piece.clear()) {
        source->NextPiece(piece);
        if (piece.empty()) {
            break;
        }
        largest = std::max(largest, piece.size());
        // Each point is one bracketed pair and values are plain numbers, so counting '[' counts
        // points plus the Series and Points arrays.
        points += static_cast<size_t>(std::count(piece.begin(), piece.end(), '['));
    }
    // 2 + 30 * 8640 = 259202 brackets.
    EXPECT_EQ(points, 2 + 30 * 8640u);  // "Series":[, "Points":[ and one per point
    // Although the body holds 259200 points, every piece stays under 80 KiB.
    EXPECT_LT(largest, 80 * 1024u);
}

}  // namespace
}  // namespace hox
