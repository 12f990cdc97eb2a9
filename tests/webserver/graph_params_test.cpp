// The graph parameter syntaxes: colours, start and end of the time range, the
// Boolean syntax; dated cases run on an injected clock.
#include "webserver/graph_params.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/regional.h"
#include "support/day_files.h"

namespace hox {
namespace {

// The clock captures now by value, so every call returns the same instant and dated cases do not
// depend on when the test runs.
TClock FixedClock(TDateTime now) {
    return [now] { return now; };
}

// Compares date-times to the millisecond, which is what the system resolves.
void ExpectSameTime(TDateTime expected, TDateTime actual, const std::string& what) {
    // TDateTime counts days, so half a millisecond expressed in days is the tolerance; a
    // difference of one whole millisecond fails.
    EXPECT_NEAR(expected, actual, 0.5 / kMSecsPerDay) << what;
}

class GraphParamsTest : public ::testing::Test {
  protected:
    // The regional format is global state that later parsing reads, and some cases below switch
    // it. Resetting it before and after each test keeps those changes out of other tests.
    void SetUp() override { SetRegionalFormat(TRegionalFormat{}); }
    void TearDown() override { SetRegionalFormat(TRegionalFormat{}); }
};

TEST_F(GraphParamsTest, ColourNamesInAnyCase) {
    struct TCase {
        const char* text;
        TColor value;
    };
    const TCase cases[] = {
        {"clRed", 0x0000FF},          {"clred", 0x0000FF},
        {"CLRED", 0x0000FF},          {"clBlue", 0xFF0000},
        {"clMoneyGreen", 0xC0DCC0},   {"clSkyBlue", 0xF0CAA6},
        {"clCream", 0xF0FBFF},        {"clMedGray", 0xA4A0A0},
        {"clScrollBar", 0xFF000000},  {"clWindow", 0xFF000005},
        {"clHotLight", 0xFF00001A},   {"clMenuBar", 0xFF00001E},
        {"cl3DDkShadow", 0xFF000015}, {"clGradientInactiveCaption", 0xFF00001C},
        {"clNone", 0x1FFFFFFF},       {"clDefault", 0x20000000},
    };
    for (const TCase& c : cases) {
        // The start value differs from every expected colour, so a parse that reports success
        // without writing would be caught.
        TColor color = 0x12345678;
        EXPECT_TRUE(ParseColorParam(c.text, color)) << c.text;
        EXPECT_EQ(c.value, color) << c.text;
    }
}

// Decimal numbers, the "$", "0x" and "X" prefixes, a sign and leading blanks are all accepted.
// "-16777211" is -0x1000000 + 5, which as 32 bits is 0xFF000005.
TEST_F(GraphParamsTest, ColourNumbersInTheIntegerSyntax) {
    struct TCase {
        const char* text;
        TColor value;
    };
    const TCase cases[] = {
        {"255", 0x0000FF},
        {"$0000FF", 0x0000FF},
        {"0x0000ff", 0x0000FF},
        {"X00ff00", 0x00FF00},
        {"-16777211", 0xFF000005},  // clWindow as a negative number
        {"$FF000005", 0xFF000005},
        {"$FFFFFFFF", 0xFFFFFFFF},
        {"  16", 16},
        {"+007", 7},
    };
    for (const TCase& c : cases) {
        TColor color = 0;
        EXPECT_TRUE(ParseColorParam(c.text, color)) << c.text;
        EXPECT_EQ(c.value, color) << c.text;
    }
}

// Names take no blanks on either side, though numbers take leading ones. "$123456789" has nine hex
// digits and "2147483648" lies above the signed 32-bit range, so both fail, while "$FFFFFFFF"
// above passes.
TEST_F(GraphParamsTest, TextsThatAreNoColourLeaveTheValueAlone) {
    for (const char* text : {"", "red", "clRed ", " clRed", "255 ", "$", "$123456789", "12ab",
                             "2147483648", "cl", "clRedd"}) {
        TColor color = 0xABCDEF;
        EXPECT_FALSE(ParseColorParam(text, color)) << '"' << text << '"';
        EXPECT_EQ(0xABCDEFu, color) << text;
    }
}

// Start is today's midnight and end is 23:59:59 with no milliseconds, not the current time.
TEST_F(GraphParamsTest, EmptyTextIsTheWholeOfToday) {
    const TClock clock = FixedClock(At(2023, 3, 15, 14, 30, 12, 345));
    TDateTime start = 0, end = 0;
    ASSERT_TRUE(ParseStartParam("", start, clock));
    ASSERT_TRUE(ParseEndParam("", end, clock));
    ExpectSameTime(At(2023, 3, 15), start, "start");
    ExpectSameTime(At(2023, 3, 15, 23, 59, 59, 0), end, "end");
}

// Each unit of an offset is six seconds: +10 is one minute, -600 one hour and -14400 one day. A
// sign with no whole number after it still succeeds and gives now. "+$A" reads ten in hex, and
// "+-10" takes the second sign.
TEST_F(GraphParamsTest, OffsetsCountSixSecondSteps) {
    const TDateTime now = At(2023, 3, 15, 14, 30, 12, 345);
    const TClock clock = FixedClock(now);
    struct TCase {
        const char* text;
        TDateTime expected;
    };
    const TCase cases[] = {
        {"+10", At(2023, 3, 15, 14, 31, 12, 345)},
        {"-600", At(2023, 3, 15, 13, 30, 12, 345)},
        {"-14400", At(2023, 3, 14, 14, 30, 12, 345)},
        {"+0", now},
        {"-x", now},
        {"+", now},
        {"+1.5", now},
        {"+$A", At(2023, 3, 15, 14, 31, 12, 345)},
        {"+-10", At(2023, 3, 15, 14, 29, 12, 345)},
    };
    for (const TCase& c : cases) {
        TDateTime start = 0, end = 0;
        ASSERT_TRUE(ParseStartParam(c.text, start, clock)) << c.text;
        ASSERT_TRUE(ParseEndParam(c.text, end, clock)) << c.text;
        ExpectSameTime(c.expected, start, std::string("start ") + c.text);
        ExpectSameTime(c.expected, end, std::string("end ") + c.text);
    }
}

struct TKeywordCase {
    TDateTime now;
    const char* word;
    TDateTime start;
    TDateTime end;
};

// Weeks run Monday to Sunday. On Sunday 12 March, "lastweek" is 27 February to 5 March, so that
// Sunday still belongs to the current week.
TEST_F(GraphParamsTest, KeywordsOnFixedDays) {
    const TDateTime wednesday = At(2023, 3, 15, 14, 30, 12, 345);  // Wednesday
    const TDateTime sunday = At(2023, 3, 12, 8, 0, 0, 0);
    const TDateTime monday = At(2023, 3, 13, 9, 15, 0, 0);
    const TDateTime march10 = At(2023, 3, 10, 12, 0, 0, 0);
    const TDateTime january15 = At(2024, 1, 15, 6, 0, 0, 0);
    // "week" ends at today's midnight, while "now" and "month" end at the clock's time.
    // "lastmonth" crosses a year boundary and finds 29 February in 2024. Keywords match in any
    // case.
    const TKeywordCase cases[] = {
        {wednesday, "now", At(2023, 3, 15), wednesday},
        {wednesday, "NOW", At(2023, 3, 15), wednesday},
        {wednesday, "Now", At(2023, 3, 15), wednesday},
        {wednesday, "yesterday", At(2023, 3, 14), At(2023, 3, 14, 23, 59, 59)},
        {wednesday, "week", At(2023, 3, 13), At(2023, 3, 15)},
        {monday, "week", At(2023, 3, 13), At(2023, 3, 13)},
        {wednesday, "lastweek", At(2023, 3, 6), At(2023, 3, 12, 23, 59, 59)},
        {sunday, "lastweek", At(2023, 2, 27), At(2023, 3, 5, 23, 59, 59)},
        {monday, "LastWeek", At(2023, 3, 6), At(2023, 3, 12, 23, 59, 59)},
        {wednesday, "month", At(2023, 3, 1), wednesday},
        {march10, "lastmonth", At(2023, 2, 1), At(2023, 2, 28, 23, 59, 59)},
        {january15, "lastmonth", At(2023, 12, 1), At(2023, 12, 31, 23, 59, 59)},
        {At(2024, 3, 31, 23, 0, 0, 0), "lastmonth", At(2024, 2, 1), At(2024, 2, 29, 23, 59, 59)},
    };
    for (const TKeywordCase& c : cases) {
        const TClock clock = FixedClock(c.now);
        TDateTime start = 0, end = 0;
        ASSERT_TRUE(ParseStartParam(c.word, start, clock)) << c.word;
        ASSERT_TRUE(ParseEndParam(c.word, end, clock)) << c.word;
        const std::string what = std::string(c.word) + " at " + std::to_string(c.now);
        ExpectSameTime(c.start, start, "start " + what);
        ExpectSameTime(c.end, end, "end " + what);
    }
}

TEST_F(GraphParamsTest, RegionalDateAndTime) {
    const TClock clock = FixedClock(At(2023, 3, 15, 14, 30, 0, 0));
    TDateTime value = 0;
    // The default format reads day, month and year separated by dots, here 1 March.
    ASSERT_TRUE(ParseStartParam("01.03.2023 06:30:00", value, clock));
    ExpectSameTime(At(2023, 3, 1, 6, 30, 0), value, "German date and time");
    ASSERT_TRUE(ParseEndParam("01.03.2023", value, clock));
    ExpectSameTime(At(2023, 3, 1), value, "German date alone");

    // A time alone stands for that time on day 0.
    ASSERT_TRUE(ParseStartParam("06:30", value, clock));
    ExpectSameTime(EncodeTime(6, 30, 0, 0), value, "time alone");

    TRegionalFormat us;
    us.DateOrder = "mdy";
    us.DateSeparator = '/';
    SetRegionalFormat(us);
    // With month-day-year order and "/", the same moment parses from the US form. The dotted form
    // is then refused and the value is left untouched.
    ASSERT_TRUE(ParseStartParam("03/01/2023 06:30:00", value, clock));
    ExpectSameTime(At(2023, 3, 1, 6, 30, 0), value, "US date and time");
    TDateTime untouched = 42;
    EXPECT_FALSE(ParseStartParam("01.03.2023", untouched, clock));
    EXPECT_EQ(42, untouched);
}

TEST_F(GraphParamsTest, UnknownTimeTextsFailAndLeaveTheValueAlone) {
    const TClock clock = FixedClock(At(2023, 3, 15, 14, 30, 0, 0));
    // " 10" is what an unencoded "+10" in a query string becomes.
    for (const char* text : {"today", "nowx", "32.01.2023", " 10", "lastweeks", "x"}) {
        // Start and end get different sentinels, so a failing call that writes either one would
        // show.
        TDateTime start = 7, end = 8;
        // "today" is not a keyword, "32.01.2023" names no real day, and a leading blank is not
        // skipped as it is for colour numbers.
        EXPECT_FALSE(ParseStartParam(text, start, clock)) << text;
        EXPECT_FALSE(ParseEndParam(text, end, clock)) << text;
        EXPECT_EQ(7, start) << text;
        EXPECT_EQ(8, end) << text;
    }
}

TEST_F(GraphParamsTest, BooleanSyntax) {
    struct TCase {
        const char* text;
        bool ok;
        bool value;
    };
    // Any number parses, nonzero as true and zero as false, including "0.0" and exponents, as do
    // "true" and "false" in any case. "yes", a leading blank and a comma under the default
    // separator all fail.
    const TCase cases[] = {
        {"1", true, true},     {"0", true, false},   {"-2", true, true},    {"0.0", true, false},
        {"1e3", true, true},   {"true", true, true}, {"TRUE", true, true},  {"False", true, false},
        {"yes", false, false}, {"", false, false},   {"1,5", false, false}, {" 1", false, false},
    };
    for (const TCase& c : cases) {
        // The start value is the opposite of the expected one, so a success that writes nothing
        // fails the check.
        bool value = !c.value;
        EXPECT_EQ(c.ok, TryStrToBool(c.text, value)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, value) << c.text;
        }
    }
    TRegionalFormat german;
    german.DecimalSeparator = ',';
    // With a comma as the decimal separator, "0,5" is a nonzero number and so true, and the dotted
    // form no longer parses. TearDown restores the format.
    SetRegionalFormat(german);
    bool value = false;
    EXPECT_TRUE(TryStrToBool("0,5", value));
    EXPECT_TRUE(value);
    EXPECT_FALSE(TryStrToBool("0.5", value));
}

}  // namespace
}  // namespace hox
