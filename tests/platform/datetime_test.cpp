/*
 * Checks the date and time value used by the platform layer, a double counting days from
 * 1899-12-30 with the time of day as the fraction. Encoding and decoding are tested at known days,
 * across every day from year 1 to 9999 and across the day to the millisecond. Further tests cover
 * validation, rounding near midnight, weekdays, values outside the calendar, formatting under
 * regional settings, and Now against the system clock.
 */
#include "platform/datetime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

#include "platform/errors.h"
#include "platform/regional.h"

namespace hox {
namespace {

TEST(DateTime, EncodeDateKnownDays) {
    struct Case {
        int y, m, d;
        double days;
    };
    // 1900 is not a leap year, so 1900-03-01 is 2 plus 31 days of January plus 28 of February,
    // which is 61.
    const Case cases[] = {
        {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},
        {1900, 3, 1, 61},   {2000, 2, 29, 36585},    {2023, 3, 15, 45000},
        {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
        const CalendarDate back = DecodeDate(c.days);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
}

TEST(DateTime, EveryDayOfTheCalendarRoundTrips) {
    // Walks about 3.65 million days and checks that decoding and encoding give the same day back.
    for (int day = -693593; day <= 2958465; ++day) {
        const CalendarDate d = DecodeDate(day);
        // The odd start value shows whether TryEncodeDate wrote the result.
        TDateTime back = -1e9;
        ASSERT_TRUE(TryEncodeDate(d.year, d.month, d.day, back)) << day;
        ASSERT_EQ(back, day);
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRejected) {
    EXPECT_FALSE(IsValidDate(2023, 2, 29));
    // Century years are leap years only when divisible by 400: 1900 is not, 2000 is.
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    EXPECT_TRUE(IsValidDate(2024, 2, 29));
    EXPECT_FALSE(IsValidDate(2023, 4, 31));
    // Years run from 1 to 9999.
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
    TDateTime untouched = 7;
    EXPECT_FALSE(TryEncodeTime(0, 0, 0, -1, untouched));
    // A failed TryEncodeTime leaves its output as it was.
    EXPECT_EQ(untouched, 7);
}

TEST(DateTime, TimeRoundTripsToTheMillisecond) {
    // A step of 997 ms changes the millisecond, second, minute and hour fields in many
    // combinations.
    for (int ms = 0; ms < 86400000; ms += 997) {
        const TDateTime t = EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        const TimeOfDay back = DecodeTime(45000 + t);
        ASSERT_EQ(((back.hour * 60 + back.minute) * 60 + back.second) * 1000 + back.millisecond,
                  ms);
        // The time never carries over into the next day, so day 45000 stays the 15th.
        ASSERT_EQ(DecodeDate(45000 + t).day, 15);
    }
}

TEST(DateTime, DecodeRoundsToTheNearestMillisecondFirst) {
    // 23:59:59.9996 is closer to the next midnight than to 23:59:59.999.
    const TDateTime almostMidnight = EncodeDate(2023, 12, 31) + 86399999.6 / kMSecsPerDay;
    CalendarDate date;
    TimeOfDay time;
    DecodeDateTime(almostMidnight, date, time);
    // 86399999.6 ms rounds to 86400000, a full day, so date and time both move to the next
    // midnight.
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    EXPECT_EQ(time.hour, 0);
    EXPECT_EQ(time.minute, 0);
    EXPECT_EQ(time.second, 0);
    EXPECT_EQ(time.millisecond, 0);
    EXPECT_EQ(DateOf(almostMidnight), EncodeDate(2024, 1, 1));
    EXPECT_EQ(TimeOf(almostMidnight), 0);

    const TDateTime justBefore = EncodeDate(2023, 12, 31) + 86399999.4 / kMSecsPerDay;
    DecodeDateTime(justBefore, date, time);
    EXPECT_EQ(date.day, 31);
    // 86399999.4 ms rounds down to the last millisecond of the same day.
    EXPECT_EQ(time.millisecond, 999);
}

TEST(DateTime, DateOfAndTimeOfSplitTheValue) {
    const TDateTime dt = EncodeDate(2023, 3, 15) + EncodeTime(12, 30, 15, 250);
    // 45000 is 2023-03-15, as in the table of known days.
    EXPECT_EQ(DateOf(dt), 45000);
    EXPECT_NEAR(TimeOf(dt), EncodeTime(12, 30, 15, 250), 1e-12);
}

TEST(DateTime, DayOfTheWeekRunsFromMondayToSunday) {
    EXPECT_EQ(DayOfTheWeek(0), 6);  // 1899-12-30 was a Saturday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 3, 13)), 1);
    // The time of day does not move the weekday: 0.99 of the 15th is still Wednesday.
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 3, 15) + 0.99), 3);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2023, 3, 12)), 7);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(1, 1, 1)), 1);  // proleptic Gregorian Monday
    EXPECT_EQ(DayOfTheWeek(EncodeDate(1899, 12, 25)), 1);
}

TEST(DateTime, ValuesOutsideTheCalendarDoNotCrash) {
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
        const CalendarDate d = DecodeDate(v);
        const TimeOfDay t = DecodeTime(v);
        // A value with no date may decode to year 0; otherwise the date must be valid.
        EXPECT_TRUE(d.year == 0 || IsValidDate(d.year, d.month, d.day)) << v;
        EXPECT_TRUE(IsValidTime(t.hour, t.minute, t.second, t.millisecond)) << v;
        EXPECT_GE(DayOfTheWeek(v), 1);
        EXPECT_LE(DayOfTheWeek(v), 7);
        EXPECT_FALSE(FormatDateTime("dd.mm.yyyy hh:nn:ss,zzz", v).empty());
    }
    // Before 1899 the calendar still works: -1.25 is 29 Dec 1899 minus 6 hours.
    const CalendarDate d = DecodeDate(-1.25);
    EXPECT_EQ(d.day, 28);
    // Negative values count the fraction backwards: -1.25 is day -1, 1899-12-29, less a quarter
    // day, which gives the 28th at 18:00.
    EXPECT_EQ(DecodeTime(-1.25).hour, 18);
}

TEST(DateTime, FormatDateTimePatterns) {
    const RegionalFormat saved = Regional();
    const TDateTime dt = EncodeDate(2023, 3, 5) + EncodeTime(7, 8, 9, 45);
    EXPECT_EQ(FormatDateTime("yyyy_mm_dd", dt), "2023_03_05");
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss,zzz", dt), "05.03.2023 07:08:09,045");
    EXPECT_EQ(FormatDateTime("hh:nn:ss", dt), "07:08:09");
    // The year is padded to four digits.
    EXPECT_EQ(FormatDateTime("yyyy", EncodeDate(33, 1, 1)), "0033");

    RegionalFormat dotted;
    dotted.TimeSeparator = '.';
    SetRegionalFormat(dotted);
    // The colon in a pattern prints as the regional time separator.
    EXPECT_EQ(FormatDateTime("hh:nn:ss", dt), "07.08.09");
    // The saved settings are restored so later tests see the usual format.
    SetRegionalFormat(saved);
}

TEST(DateTime, NowIsTheLocalClockWithMilliseconds) {
    auto local = [](time_t t) {
        tm parts{};
        localtime_r(&t, &parts);
        return EncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) +
               EncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec, 0);
    };
    const TDateTime before = local(time(nullptr));
    const TDateTime now = Now();
    // The local clock drops milliseconds, so the upper bound adds a full second to take Now's
    // millisecond part.
    const TDateTime after = local(time(nullptr)) + 1000 / kMSecsPerDay;
    EXPECT_GE(now, before);
    EXPECT_LT(now, after);
}

}  // namespace
}  // namespace hox
