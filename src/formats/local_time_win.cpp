// Local times as instants by the time zone of Windows.
#include <windows.h>

#include "formats/local_time.h"

namespace hox {

namespace {

// FILETIME counts 100 ns steps since 1601-01-01 UTC.
constexpr int64_t kFileTimeOf1970 = 116444736000000000LL;
// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDay = 25569.0;

}  // namespace

// Milliseconds stay out of the SYSTEMTIME, so the zone conversion sees whole seconds; they are
// added back after the conversion. The nullptr zone asks Windows for its current time zone.
int64_t LocalToUnixMs(TDateTime local) {
    TCalendarDate d;
    TTimeOfDay t;
    DecodeDateTime(local, d, t);
    SYSTEMTIME localTime{};
    localTime.wYear = static_cast<WORD>(d.Year);
    localTime.wMonth = static_cast<WORD>(d.Month);
    localTime.wDay = static_cast<WORD>(d.Day);
    localTime.wHour = static_cast<WORD>(t.Hour);
    localTime.wMinute = static_cast<WORD>(t.Minute);
    localTime.wSecond = static_cast<WORD>(t.Second);
    SYSTEMTIME utc{};
    FILETIME file{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &utc) ||
        !SystemTimeToFileTime(&utc, &file)) {
        // Before 1601 Windows knows no time zone: taken as UTC.
        return static_cast<int64_t>((local - kUnixEpochDay) * kMSecsPerDay);
    }
    // The FILETIME halves joined give 100 ns steps since 1601. Minus those up to 1970 and divided
    // by 10000, they give milliseconds: 1970-01-01 00:00:00 UTC gives 0.
    const int64_t ticks =
        static_cast<int64_t>((uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime);
    return (ticks - kFileTimeOf1970) / 10000 + t.Millisecond;
}

TDateTime UnixMsToLocal(int64_t unixMs) {
    // ms is kept in 0..999 for negative inputs too. For -1, ms is 999 and the whole-second part is
    // -1000 ms, which is 1969-12-31 23:59:59.999 UTC.
    const int64_t ms = ((unixMs % 1000) + 1000) % 1000;
    const uint64_t ticks = static_cast<uint64_t>((unixMs - ms) * 10000 + kFileTimeOf1970);
    FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!FileTimeToSystemTime(&file, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        // On failure the instant is taken as UTC, as LocalToUnixMs does.
        return kUnixEpochDay + static_cast<double>(unixMs) / kMSecsPerDay;
    }
    return EncodeDate(local.wYear, local.wMonth, local.wDay) +
           EncodeTime(local.wHour, local.wMinute, local.wSecond, static_cast<int>(ms));
}

// The zone's result code, biases and daylight flag, and each UTF-16 unit of its key name up to the
// first NUL, are written as decimal numbers.
std::string TimeZoneStamp() {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    const DWORD id = GetDynamicTimeZoneInformation(&zone);
    std::string stamp = std::to_string(id) + " " + std::to_string(zone.Bias) + " " +
                        std::to_string(zone.StandardBias) + " " +
                        std::to_string(zone.DaylightBias) + " " +
                        std::to_string(zone.DynamicDaylightTimeDisabled) + " ";
    for (const WCHAR ch : zone.TimeZoneKeyName) {
        if (ch == 0) {
            break;
        }
        stamp += std::to_string(ch) + ",";
    }
    return stamp;
}

}  // namespace hox
