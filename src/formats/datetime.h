// The system's date-time: a double counting days since 30 December 1899, local
// time; the whole part is the day, the fraction the time of day. Pure functions,
// safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hox {

using TDateTime = double;

constexpr double kMSecsPerDay = 86400000.0;

struct TCalendarDate {
    int Year = 0;
    int Month = 0;
    int Day = 0;
};

struct TTimeOfDay {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
};

bool IsLeapYear(int year);
// Year 1..9999, month 1..12, day 1..the month's length.
bool IsValidDate(int year, int month, int day);
inline bool IsValidTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

// Throw EConvertError for an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
// Inline: the day file reader encodes one time per record.
inline bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& out) {
    if (!IsValidTime(hour, minute, second, millisecond))
        return false;
    const int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    out = static_cast<double>(ms) / kMSecsPerDay;
    return true;
}

// Splitting rounds to the nearest whole millisecond first, so 23:59:59.9996
// gives 00:00:00.000 of the next day in both parts.
TCalendarDate DecodeDate(TDateTime dt);
TTimeOfDay DecodeTime(TDateTime dt);
void DecodeDateTime(TDateTime dt, TCalendarDate& date, TTimeOfDay& time);

// The whole day (start of the day) and the time of day of dt.
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);

// 1 = Monday .. 7 = Sunday.
int DayOfTheWeek(TDateTime dt);

// The current local date and time with milliseconds.
TDateTime Now();

// A source of "now"; components that must be tested across a day change take
// one, defaulting to Now.
using TClock = std::function<TDateTime()>;

// Formats with the patterns the system uses: yyyy, mm, dd, hh, nn, ss, zzz and
// literal characters; ":" stands for the regional time separator. Supported
// patterns: "yyyy_mm_dd", "dd.mm.yyyy hh:nn:ss,zzz", "hh:nn:ss".
std::string FormatDateTime(std::string_view pattern, TDateTime dt);

}  // namespace hox
