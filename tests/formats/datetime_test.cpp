/*
 * Checks the day-count calendar behind EncodeDate, DecodeDate, EncodeTime and DecodeTime: day 0 is
 * 1899-12-30, the whole part of a value counts days and the fraction counts the time of day. The
 * tests start from fixed known days and then sweep every day from 0001-01-01 to 9999-12-31. They
 * go on to validation, millisecond rounding, weekday numbering, NaN, infinities and far-out
 * values, pattern formatting and the Now clock. The formatting test changes the shared regional
 * format and puts the saved copy back at its end, so later tests see the original separators.
 */
#include "formats/datetime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "formats/regional.h"
#include "os/errors.h"

namespace hox {
namespace {

TEST(DateTime, EncodeDateKnownDays) {
    struct TCase {
        int Y, M, D;
        double Days;
    };
    // Each row pairs a date with its day number. For example, 1900-03-01 is 2 + 31 + 28 = 61,
    // because 1900 is a common year with no 29 February. Negative numbers reach back to year 1.
    const TCase cases[] = {
        {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},
        {1900, 3, 1, 61},   {2000, 2, 29, 36585},    {2023, 3, 15, 45000},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
    };
    for (const TCase& c : cases) {
        // Each day number is also decoded back, so both directions are checked against the same
        // table.
        EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Days) << c.Y << "-" << c.M << "-" << c.D;
        const TCalendarDate back = DecodeDate(c.Days);
        EXPECT_EQ(back.Year, c.Y);
        EXPECT_EQ(back.Month, c.M);
        EXPECT_EQ(back.Day, c.D);
    }
}

TEST(DateTime, EveryDayOfTheCalendarRoundTrips) {
    // Walks the whole range the encoder accepts, about 3.65 million days, and checks that decoding
    // and then encoding gives the same whole number.
    for (int day = -693593; day <= 2958465; ++day) {
        const TCalendarDate d = DecodeDate(day);
        // Preset far from any valid day, so a true result without a written value fails the next
        // assertion.
        TDateTime back = -1e9;
        ASSERT_TRUE(TryEncodeDate(d.Year, d.Month, d.Day, back)) << day;
        ASSERT_EQ(back, day);
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRejected) {
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 4, 31));
    EXPECT_FALSE(IsValidDate(0, 1, 1));
    EXPECT_FALSE(IsValidDate(10000, 1, 1));
    EXPECT_FALSE(IsValidDate(2023, 13, 1));
    EXPECT_FALSE(IsValidDate(2023, 0, 1));
    EXPECT_FALSE(IsValidDate(2023, 1, 0));
    EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
    EXPECT_FALSE(IsValidTime(0, 60, 0, 0));
    EXPECT_FALSE(IsValidTime(0, 0, 60, 0));
    EXPECT_FALSE(IsValidTime(0, 0, 0, 1000));
    EXPECT_FALSE(IsValidTime(-1, 0, 0, 0));
    EXPECT_TRUE(IsValidTime(23, 59, 59, 999));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    // A failing TryEncodeTime, here on a negative millisecond, must leave its out-parameter as it
    // was.
    TDateTime untouched = 7;
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, -1, untouched));
    EXPECT_EQ(untouched, 7);
}

TEST(DateTime, TimeRoundTripsToTheMillisecond) {
    // A step of 997 ms, a prime, meets varied hour, minute, second and millisecond combinations in
    // about 86,700 iterations.
    for (int ms = 0; ms < 86400000; ms += 997) {
        const TDateTime t = EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        // Adding day 45000 (2023-03-15) checks that the time decodes the same on a large date,
        // where the fraction has fewer bits. It also checks that no time pushes the date to the
        // 16th.
        const TTimeOfDay back = DecodeTime(45000 + t);
        ASSERT_EQ(((back.Hour * 60 + back.Minute) * 60 + back.Second) * 1000 + back.Millisecond,
                  ms);
        ASSERT_EQ(DecodeDate(45000 + t).Day, 15);
    }
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecondFirst) {
    // 23:59:59.9996 is closer to the next midnight than to 23:59:59.999.
    const TDateTime almostMidnight = EncodeDate(2023, 12, 31) + 86399999.6 / kMSecsPerDay;
    TCalendarDate date;
    TTimeOfDay time;
    DecodeDateTime(almostMidnight, date, time);
    EXPECT_EQ(date.Year, 2024);
    EXPECT_EQ(date.Month, 1);
    EXPECT_EQ(date.Day, 1);
    EXPECT_EQ(time.Hour, 0);
    EXPECT_EQ(time.Minute, 0);
    EXPECT_EQ(time.Second, 0);
    EXPECT_EQ(time.Millisecond, 0);
    EXPECT_EQ(DateOf(almostMidnight), EncodeDate(2024, 1, 1));
    EXPECT_EQ(TimeOf(almostMidnight), 0);

    // Here the value is 0.4 ms short of midnight, so it rounds down to 23:59:59.999 and stays on
    // 31 December.
    const TDateTime justBefore = EncodeDate(2023, 12, 31) + 86399999.4 / kMSecsPerDay;
    DecodeDateTime(justBefore, date, time);
    EXPECT_EQ(date.Day, 31);
    EXPECT_EQ(time.Millisecond, 999);
}

TEST(DateTime, DateOfAndTimeOfSplitTheValue) {
    const TDateTime dt = EncodeDate(2023, 3, 15) + EncodeTime(12, 30, 15, 250);
    EXPECT_EQ(DateOf(dt), 45000);
    EXPECT_NEAR(TimeOf(dt), EncodeTime(12, 30, 15, 250), 1e-12);
}

// Weekdays are numbered 1 for Monday through 7 for Sunday.
TEST(DateTime, DayOfTheWeekRunsFromMondayToSunday) {
    EXPECT_EQ(DayOfTheWeek(0), 6);  // 1899-12-30 was a Saturday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 3, 13)), 1);
    // The fraction 0.99 is ignored, so a late Wednesday evening is still day 3.
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 3, 15) + 0.99), 3);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 3, 12)), 7);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(1, 1, 1)), 1);  // proleptic Gregorian Monday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(1899, 12, 25)), 1);
}

TEST(DateTime, ValuesOutsideTheCalendarDoNotCrash) {
    // NaN, the infinities, huge magnitudes and values just outside days -693593 and 2958465 must
    // still give a valid time and a valid date (or Year 0). They must also give a weekday in 1..7
    // and non-empty formatted text.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          -1.25,
                          -693594.5,
                          2958466.5,
                          std::numeric_limits<double>::denorm_min()};
    for (double v : odd) {
        const TCalendarDate d = DecodeDate(v);
        const TTimeOfDay t = DecodeTime(v);
        EXPECT_TRUE(d.Year == 0 || IsValidDate(d.Year, d.Month, d.Day)) << v;
        EXPECT_TRUE(IsValidTime(t.Hour, t.Minute, t.Second, t.Millisecond)) << v;
        EXPECT_GE(DayOfTheWeek(v), 1);
        EXPECT_LE(DayOfTheWeek(v), 7);
        EXPECT_FALSE(FormatDateTime("dd.mm.yyyy hh:nn:ss,zzz", v).empty());
    }
    // Before 1899 the calendar still works: -1.25 is 29 Dec 1899 minus 6 hours.
    const TCalendarDate d = DecodeDate(-1.25);
    // -1.25 is day -2 (28 December) plus 0.75 of a day, which is 18:00. The time fraction is
    // measured upward from the floor of the value, not toward zero.
    EXPECT_EQ(d.Day, 28);
    EXPECT_EQ(DecodeTime(-1.25).Hour, 18);
}

TEST(DateTime, FormatDateTimePatterns) {
    const TRegionalFormat saved = Regional();
    const TDateTime dt = EncodeDate(2023, 3, 5) + EncodeTime(7, 8, 9, 45);
    EXPECT_EQ(FormatDateTime("yyyy_mm_dd", dt), "2023_03_05");
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss,zzz", dt), "05.03.2023 07:08:09,045");
    EXPECT_EQ(FormatDateTime("hh:nn:ss", dt), "07:08:09");
    // Years below 1000 are zero-padded to four digits.
    EXPECT_EQ(FormatDateTime("yyyy", EncodeDate(33, 1, 1)), "0033");

    // A default regional format with only the time separator changed. A ':' in a pattern is output
    // as the regional separator, not as a literal colon.
    TRegionalFormat dotted;
    dotted.TimeSeparator = '.';
    SetRegionalFormat(dotted);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", dt), "07.08.09");
    // Puts the global format back so later tests in the process see the saved one.
    SetRegionalFormat(saved);
}

// The second of the clock that Now reads. On Linux that is the fine clock,
// which time() can lag behind by a tick when a second turns.
time_t ClockSecond() {
#ifdef _WIN32
    return time(nullptr);
#else
    // Only whole seconds are kept, so the result matches the tm that localtime_r builds from it.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
#endif
}

TEST(DateTime, NowIsTheLocalClockWithMilliseconds) {
    // Builds the local time at the start of the clock's current second. The reading before Now is
    // therefore at or below it, and the end of the second read after Now is above it.
    auto local = [] {
        const time_t t = ClockSecond();
        tm parts{};
        localtime_r(&t, &parts);
        return EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
               EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec, 0);
    };
    const TDateTime before = local();
    const TDateTime now = Now();
    // 1000 ms expressed as a day fraction: the end of the second read after Now.
    const TDateTime after = local() + 1000 / kMSecsPerDay;
    EXPECT_GE(now, before);
    EXPECT_LT(now, after);
}

}  // namespace
}  // namespace hox
