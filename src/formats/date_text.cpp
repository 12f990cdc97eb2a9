// The regional date and time texts, read with the format of regional.h.
#include "formats/date_text.h"

#include "formats/datetime.h"
#include "formats/regional.h"

namespace hox {

namespace {

// Only ASCII '0'..'9' count; no locale is consulted.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads 1..maxDigits decimal digits at text[i].
bool ScanNumber(std::string_view text, size_t& i, int maxDigits, int& value, int& digits) {
    // Stops after maxDigits, then fails if yet another digit follows, so "123" with maxDigits 2 is
    // rejected rather than split into 12 and 3; i stays advanced on failure, and digits tells
    // callers how many were read.
    value = 0;
    digits = 0;
    while (i < text.size() && IsDigit(text[i]) && digits < maxDigits) {
        value = value * 10 + (text[i++] - '0');
        ++digits;
    }
    return digits > 0 && !(i < text.size() && IsDigit(text[i]));
}

// Advances only on a match, so callers can try several marks in turn.
bool ScanChar(std::string_view text, size_t& i, char c) {
    if (i < text.size() && text[i] == c) {
        ++i;
        return true;
    }
    return false;
}

// h:n, h:n:s or h:n:s.z where z is a fraction of a second (".5" is 500 ms);
// the fraction mark is "." or the regional decimal separator.
bool ScanTime(std::string_view text, TDateTime& out) {
    const char sep = Regional().TimeSeparator;
    size_t i = 0;
    int hour = 0, minute = 0, second = 0, ms = 0, digits = 0;
    if (!ScanNumber(text, i, 2, hour, digits) || !ScanChar(text, i, sep) ||
        !ScanNumber(text, i, 2, minute, digits)) {
        return false;
    }
    if (ScanChar(text, i, sep)) {
        if (!ScanNumber(text, i, 2, second, digits))
            return false;
        // Either mark is accepted, tried in this order.
        if (ScanChar(text, i, '.') || ScanChar(text, i, Regional().DecimalSeparator)) {
            if (!ScanNumber(text, i, 3, ms, digits))
                return false;
            // Pads the fraction to milliseconds: ".5" reads 5 with 1 digit, giving 500; ".05"
            // reads 5 with 2 digits, giving 50.
            for (; digits < 3; ++digits)
                ms *= 10;
        }
    }
    // Trailing text is rejected; hour 24 or minute 60 pass the scan and fail here.
    return i == text.size() && TryEncodeTime(hour, minute, second, ms, out);
}

// A two-digit year lies within 50 years of the current one.
int ExpandTwoDigitYear(int year) {
    // Example with the current year 2024: pivot 1974, and 1974 / 100 * 100 is 1900, so 80 becomes
    // 1980 and 30 becomes 1930, which is below the pivot and becomes 2030; results lie in
    // pivot..pivot+99.
    const int pivot = DecodeDate(Now()).Year - 50;
    year += pivot / 100 * 100;
    return year < pivot ? year + 100 : year;
}

bool ScanDate(std::string_view text, TDateTime& out) {
    const TRegionalFormat& format = Regional();
    int parts[3] = {0, 0, 0};
    int yearDigits = 0;
    size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        if (k > 0) {
            if (!ScanChar(text, i, format.DateSeparator))
                return false;
        }
        // DateOrder letters: 'y' and 'm' as named, and anything else is taken as the day. The year
        // takes up to 4 digits but must have exactly 2 or 4, and the others take 1 or 2.
        const bool isYear = format.DateOrder[k] == 'y';
        int digits = 0;
        if (!ScanNumber(text, i, isYear ? 4 : 2, parts[k], digits))
            return false;
        if (isYear) {
            if (digits != 2 && digits != 4)
                return false;
            yearDigits = digits;
        }
    }
    if (i != text.size())
        return false;
    int year = 0, month = 0, day = 0;
    for (int k = 0; k < 3; ++k) {
        switch (format.DateOrder[k]) {
            case 'y':
                year = parts[k];
                break;
            case 'm':
                month = parts[k];
                break;
            default:
                day = parts[k];
                break;
        }
    }
    // Only a two-digit year is expanded; "0024" stays year 24.
    if (yearDigits == 2)
        year = ExpandTwoDigitYear(year);
    // Month and day ranges, leap years included, are checked here.
    return TryEncodeDate(year, month, day, out);
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

}  // namespace

bool TryStrToDateTime(std::string_view text, double& out) {
    // Only spaces are trimmed, not tabs.
    text = TrimBlanks(text);
    TDateTime date = 0, time = 0;
    // Without a blank, a date is tried first, then a time alone, which yields a fraction of day 0.
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        if (ScanDate(text, date)) {
            out = date;
            return true;
        }
        if (ScanTime(text, time)) {
            out = time;
            return true;
        }
        return false;
    }
    // The date must come first; blanks between the parts are trimmed away, so "date   time" works.
    if (!ScanDate(text.substr(0, blank), date) || !ScanTime(TrimBlanks(text.substr(blank)), time)) {
        return false;
    }
    // Example: date 45000 plus 12:00 (0.5) gives 45000.5.
    out = date + time;
    return true;
}

}  // namespace hox
