// The parameters of history answers: the time forms of Start and End, and the
// reasons a request is refused, each naming its parameter. The program runs in
// Europe/Berlin time (history_time_zone.h), so that offsets are not zero.
#include "webserver/history_params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/http_protocol.h"
#include "monitor/monitor_list.h"
#include "support/day_files.h"
#include "support/monitors.h"
#include "webserver/history_time_zone.h"

namespace hox {
namespace {

// Wednesday, 9 December 2026, 14:30.
TDateTime FixedNow() {
    // Passed as the clock to both parsers, so keywords and relative forms give fixed results.
    return At(2026, 12, 9, 14, 30);
}

TEST(HistoryTimeTest, ReadsIsoFormsKeywordsAndGraphForms) {
    // Added to a date-only End so it covers the whole day; an End with an explicit time of day
    // keeps that time.
    const TDateTime lastMs = EncodeTime(23, 59, 59, 999);
    struct Case {
        const char* text;
        bool isEnd;
        TDateTime expected;
    };
    // Keywords ignore case, and a space may replace T or the offset's plus sign. Offsets are
    // converted to Berlin time: 06:00-02:30 is 08:30 UTC, which is 09:30 local. "-600" is 600
    // six-second steps, which is one hour. "week" starts on Monday 7 Dec. The large counts divide
    // by 14400 steps per day.
    const Case cases[] = {
        {"", false, At(2026, 12, 9)},
        {"", true, At(2026, 12, 9) + lastMs},
        {"today", false, At(2026, 12, 9)},
        {"TODAY", true, At(2026, 12, 9) + lastMs},
        {"2026-12-01", false, At(2026, 12, 1)},
        {"2026-12-01", true, At(2026, 12, 1) + lastMs},
        {"2026-12-01T06:00", false, At(2026, 12, 1, 6)},
        {"2026-12-01T06:00", true, At(2026, 12, 1, 6)},
        {"2026-12-01T06:00:30.25", false, At(2026, 12, 1, 6, 0, 30, 250)},
        {"2026-12-01 06:00:30", false, At(2026, 12, 1, 6, 0, 30)},
        // Instants: Berlin is UTC+1 in winter, UTC+2 in summer.
        {"2026-12-01T06:00:00Z", false, At(2026, 12, 1, 7)},
        {"2026-12-01T06:00:00+01:00", false, At(2026, 12, 1, 6)},
        {"2026-12-01T06:00:00 01:00", false, At(2026, 12, 1, 6)},
        {"2026-12-01T06:00:00-0230", false, At(2026, 12, 1, 9, 30)},
        {"2026-07-01T06:00:00Z", false, At(2026, 7, 1, 8)},
        // The graph pictures' forms, with the day's last second for End.
        {"yesterday", true, At(2026, 12, 8) + lastMs},
        {"week", false, At(2026, 12, 7)},
        {"lastmonth", false, At(2026, 11, 1)},
        {"lastmonth", true, At(2026, 11, 30) + lastMs},
        {"now", true, FixedNow()},
        {"-600", false, FixedNow() - 1.0 / 24},
        // The largest counts of six-second steps, and the calendar's ends.
        {"+2147483647", false, FixedNow() + 2147483647 / 14400.0},
        {"-2147483647", true, FixedNow() - 2147483647 / 14400.0},
        {"0001-01-01", false, At(1, 1, 1)},
        {"9999-12-31", true, At(9999, 12, 31) + lastMs},
        {"9999-12-30T12:00:00Z", true, At(9999, 12, 30, 13)},
    };
    for (const Case& c : cases) {
        // The -1 preset lets the refusal test confirm that a failed parse leaves the output
        // untouched.
        TDateTime got = -1.0;
        ASSERT_TRUE(ParseHistoryTime(c.text, c.isEnd, got, FixedNow))
            << c.text << (c.isEnd ? " as End" : " as Start");
        // Times are double day fractions, so they are compared within 0.1 ms rather than exactly.
        EXPECT_NEAR(got, c.expected, 0.1 / kMSecsPerDay)
            << c.text << (c.isEnd ? " as End" : " as Start");
    }
}

TEST(HistoryTimeTest, RefusesWhatIsNoTime) {
    // Refused forms include a bad month, day or hour, an hour without minutes, a one-digit or
    // 24-hour offset, a trailing dot or junk, and unknown keywords. The step count must fit in a
    // signed 32-bit value with the same limit for both signs, so -2147483648 fails too.
    const char* const texts[] = {
        "2026-13-01", "2026-02-30", "2026-12-01T25:00", "2026-12-01T06", "2026-12-01T06:00+1",
        "2026-12-01T06:00:00+24:00", "2026-12-01T06:00:00.", "2026-12-01X", "tomorrow", "12:00 x",
        // A sign without a 32-bit count of steps after it: the graph
        // pictures take these for now.
        "+", "-", "-x", "+1.5", "+2147483648", "-2147483648", "+9223372036854775808",
        "-9223372036854775808", "-0001-01-01", "+2026-12-01",
        // Outside the years 1 to 9999, also once an offset is taken off.
        "0000-01-01", "0000-12-31T23:00:00Z", "10000-01-01", "0001-01-01T00:00:00+01:00",
        "0001-01-01T12:00:00Z", "9999-12-31T00:00:00Z", "9999-12-31T23:59:59-01:00"};
    for (const char* text : texts) {
        for (const bool isEnd : {false, true}) {
            TDateTime got = -1.0;
            EXPECT_FALSE(ParseHistoryTime(text, isEnd, got, FixedNow))
                << text << (isEnd ? " as End" : " as Start");
            EXPECT_EQ(got, -1.0) << text;
        }
    }
}

// Monitor 12 is in degrees with factor 0.1; monitor 13 is in percent with factor 1.
class HistoryQueryTest : public ::testing::Test {
  protected:
    HistoryQueryTest() {
        test::AddMonitor(FMonitors, 12, "Kessel", TUnit::Degree, 0.1, 0);
        test::AddMonitor(FMonitors, 13, "Puffer, oben", TUnit::Percent, 1, 0);
    }

    THistoryQueryResult Parse(std::vector<std::string> params) const {
        THttpRequestInfo request;
        request.Document = "/api/history";
        request.Params = std::move(params);
        return ParseHistoryQuery(request, FMonitors, FixedNow);
    }

    TMonitorList FMonitors;
};

TEST_F(HistoryQueryTest, NamesTheWrongParameterInOneLine) {
    struct Case {
        std::vector<std::string> params;
        const char* parameter;
    };
    std::string many = "Monitor=1";
    // Joins indexes 1 to kMaxHistorySeries+1 with dashes, one more than the limit.
    for (int i = 2; i <= kMaxHistorySeries + 1; ++i) {
        many += "-" + std::to_string(i);
    }
    // 2025-10-01 to 2026-11-05 is 400 days, and the date-only End adds almost a day, so it is
    // refused. With Points the limit is a century, and 1926-11-04 to 2026-11-05 exceeds it by
    // about a day. The last case names Points, not Monitor.
    const Case cases[] = {
        {{}, "Monitor"},
        {{"Monitor=abc"}, "Monitor"},
        {{many}, "Monitor"},
        {{"Monitor=12", "Start=soon"}, "Start"},
        {{"Monitor=12", "Start=two\r\nlines"}, "Start"},
        {{"Monitor=12", "Start=-0001-01-01"}, "Start"},
        {{"Monitor=12", "End=2026-12-01T99:00"}, "End"},
        {{"Monitor=12", "End=+2147483648"}, "End"},
        {{"Monitor=12", "Start=2026-12-02", "End=2026-12-01"}, "End"},
        {{"Monitor=12", "Start=2025-10-01", "End=2026-11-05"}, "End"},
        {{"Monitor=12", "Start=1926-11-04", "End=2026-11-05", "Points=800"}, "End"},
        {{"Monitor=12", "Format=xml"}, "Format"},
        {{"Monitor=12", "Points=0"}, "Points"},
        {{"Monitor=12", "Points=many"}, "Points"},
        {{"Monitor=12", "Points=10001"}, "Points"},
        {{"Monitor=1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16-17-18-19-20-21", "Format=csv",
          "Points=10000"},
         "Points"},
    };
    for (const Case& c : cases) {
        const THistoryQueryResult result = Parse(c.params);
        const std::string context = c.params.empty() ? "(none)" : c.params.back();
        EXPECT_FALSE(result.Query) << context;
        // Every refusal begins with "Wrong Param", the parameter's name and a colon.
        EXPECT_TRUE(result.Error.starts_with(std::string("Wrong Param ") + c.parameter + ": "))
            << context << " gave " << result.Error;
        // A CR LF in a value must not reach the error, so the message stays a single line.
        EXPECT_EQ(result.Error.find_first_of("\r\n"), std::string::npos) << result.Error;
    }
}

TEST_F(HistoryQueryTest, BuildsTheQuery) {
    // Parameter names and the Format value ignore case. Monitor indexes keep their order, and the
    // unknown 99 is still kept.
    const THistoryQueryResult result = Parse({"monitor=12-99-13", "START=2026-12-01",
                                              "End=2026-12-03T12:00", "Format=CSV", "Points=100"});
    ASSERT_TRUE(result.Query) << result.Error;
    const THistoryQuery& q = *result.Query;
    ASSERT_EQ(q.Series.size(), 3u);
    EXPECT_EQ(q.Series[0].Name, "Kessel");
    EXPECT_EQ(q.Series[0].Unit, "°");
    EXPECT_EQ(q.Series[0].Factor, 0.1);
    EXPECT_EQ(q.Series[1].MIndex, 99);
    // An unknown monitor gets the name "Unbekannt", an empty unit and no factor.
    EXPECT_EQ(q.Series[1].Name, "Unbekannt");
    EXPECT_EQ(q.Series[1].Unit, "");
    EXPECT_FALSE(q.Series[1].Factor);
    EXPECT_EQ(q.Series[2].Unit, "%");
    EXPECT_EQ(q.Start, At(2026, 12, 1));
    EXPECT_NEAR(q.End, At(2026, 12, 3, 12), 1e-9);
    EXPECT_EQ(q.Format, THistoryFormat::Csv);
    EXPECT_EQ(q.Points, 100);

    // Defaults: today, JSON, every sample; exactly 400 days pass.
    const THistoryQueryResult plain = Parse({"Monitor=12"});
    ASSERT_TRUE(plain.Query);
    EXPECT_EQ(plain.Query->Start, At(2026, 12, 9));
    EXPECT_EQ(plain.Query->Format, THistoryFormat::Json);
    EXPECT_EQ(plain.Query->Points, 0);
    // 2025-11-04 to 2026-11-04 is 365 days, and 35 more reach 9 Dec, so exactly 400 days passes.
    EXPECT_TRUE(Parse({"Monitor=12", "Start=2025-11-04T00:00", "End=2026-12-09T00:00"}).Query);
    // Reduced answers take up to a hundred years.
    const THistoryQueryResult century =
        Parse({"Monitor=12", "Start=1926-12-09T00:00", "End=2026-12-09T00:00", "Points=800"});
    ASSERT_TRUE(century.Query) << century.Error;
    EXPECT_EQ(century.Query->Points, 800);
}

}  // namespace
}  // namespace hox
