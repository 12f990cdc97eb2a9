// Calendar arithmetic on the day count. Days are converted with the proleptic
// Gregorian "days from civil" algorithm, so every year from 1 to 9999 works
// without tables.
#include "formats/datetime.h"

#include <cmath>

#include "formats/regional.h"
#include "os/errors.h"

namespace hox {

namespace {

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kDayZeroFromUnixEpoch = -25569;
constexpr int64_t kMSecsPerDayInt = 86400000;
// The day numbers of 0001-01-01 and of the day after 9999-12-31; decoding
// outside this range yields a zero date rather than an invented one.
constexpr int64_t kFirstDay = -693593;
constexpr int64_t kDayAfterLast = 2958466;

// C++ division truncates toward zero (-1 / 7 is 0); this rounds down instead (-1), which days
// before the reference need to fall into the right period.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Shifts the year to start in March so the leap day ends it; 146097 is the day count of a
    // 400-year era, and 719468 moves the count to 1970-01-01. Trace for 1970-01-01: y 1969, era 4,
    // yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil; z counts days since 1970-01-01.
TCalendarDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = FloorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2));
    return TCalendarDate{year, month, day};
}

// The date-time as whole milliseconds, split into day number and time of day.
struct TStamp {
    bool Valid = false;  // false for NaN, infinities and days outside year 1..9999
    int64_t Day = 0;
    int64_t MsOfDay = 0;  // 0 <= MsOfDay < kMSecsPerDayInt
};

TStamp ToStamp(TDateTime dt) {
    TStamp s;
    // Values far out of range are refused before the multiply, so llround never meets a number
    // beyond int64; one day of slack on each side leaves the final range test to the rounded day.
    if (!std::isfinite(dt) || dt < kFirstDay - 1 || dt > kDayAfterLast + 1)
        return s;
    // Rounds to whole milliseconds before splitting. Example: -0.25 gives -21600000 ms, so Day is
    // -1 and MsOfDay is 64800000, 18:00 of 1899-12-29.
    const int64_t ms = std::llround(dt * kMSecsPerDay);
    s.Day = FloorDiv(ms, kMSecsPerDayInt);
    s.MsOfDay = ms - s.Day * kMSecsPerDayInt;
    s.Valid = s.Day >= kFirstDay && s.Day < kDayAfterLast;
    return s;
}

// The sign comes before the zero padding, and longer numbers are not cut: year 12 at width 4 gives
// "0012", and -5 at width 2 gives "-05".
void AppendNumber(std::string& out, int value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0)
        out += '-';
    if (static_cast<int>(digits.size()) < width)
        out.append(width - digits.size(), '0');
    out += digits;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An out-of-range month yields 0 days, so IsValidDate fails for every day.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (!IsValidDate(year, month, day))
        return false;
    // Example: 1899-12-30 is day -25569 from 1970, which minus the offset gives day 0.
    out = static_cast<double>(DaysFromCivil(year, month, day) - kDayZeroFromUnixEpoch);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result)) {
        throw EConvertError("Invalid argument to date encode");
    }
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime result;
    if (!TryEncodeTime(hour, minute, second, millisecond, result)) {
        throw EConvertError("Invalid argument to time encode");
    }
    return result;
}

TCalendarDate DecodeDate(TDateTime dt) {
    const TStamp s = ToStamp(dt);
    // A date-time out of range decodes to all zeros, which TryEncodeDate rejects.
    if (!s.Valid)
        return TCalendarDate{};
    return CivilFromDays(s.Day + kDayZeroFromUnixEpoch);
}

TTimeOfDay DecodeTime(TDateTime dt) {
    const TStamp s = ToStamp(dt);
    if (!s.Valid)
        return TTimeOfDay{};
    const int ms = static_cast<int>(s.MsOfDay);
    return TTimeOfDay{ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000};
}

void DecodeDateTime(TDateTime dt, TCalendarDate& date, TTimeOfDay& time) {
    date = DecodeDate(dt);
    time = DecodeTime(dt);
}

TDateTime DateOf(TDateTime dt) {
    const TStamp s = ToStamp(dt);
    // Uses the rounded day, so a value within half a millisecond of midnight counts as the next
    // day, and a negative fraction moves to the day before.
    return s.Valid ? static_cast<double>(s.Day) : 0.0;
}

TDateTime TimeOf(TDateTime dt) {
    const TStamp s = ToStamp(dt);
    // Always in [0, 1).
    return s.Valid ? static_cast<double>(s.MsOfDay) / kMSecsPerDay : 0.0;
}

int DayOfTheWeek(TDateTime dt) {
    // Day 0, 1899-12-30, was a Saturday.
    const int64_t days = ToStamp(dt).Day + 5;
    // Example: day 0 gives 5 mod 7 + 1 = 6, Saturday; day 2, 1900-01-01, gives 0 + 1 = 1, Monday.
    return static_cast<int>(days - FloorDiv(days, 7) * 7) + 1;
}

std::string FormatDateTime(std::string_view pattern, TDateTime dt) {
    TCalendarDate date;
    TTimeOfDay time;
    DecodeDateTime(dt, date, time);
    std::string out;
    out.reserve(pattern.size() + 4);
    size_t i = 0;
    // substr near the end returns a shorter view, so a partial token just fails to match.
    auto starts = [&](std::string_view token) { return pattern.substr(i, token.size()) == token; };
    while (i < pattern.size()) {
        // Tokens are matched longest first at each position; a lone 'y', 'm' or 'z' is copied as a
        // literal, and "mm" is always the month, since minutes are "nn".
        if (starts("yyyy")) {
            AppendNumber(out, date.Year, 4);
            i += 4;
        } else if (starts("zzz")) {
            AppendNumber(out, time.Millisecond, 3);
            i += 3;
        } else if (starts("mm") || starts("dd") || starts("hh") || starts("nn") || starts("ss")) {
            const char c = pattern[i];
            const int value = c == 'm'   ? date.Month
                              : c == 'd' ? date.Day
                              : c == 'h' ? time.Hour
                              : c == 'n' ? time.Minute
                                         : time.Second;
            AppendNumber(out, value, 2);
            i += 2;
        } else if (pattern[i] == ':') {
            out += Regional().TimeSeparator;
            ++i;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

}  // namespace hox
