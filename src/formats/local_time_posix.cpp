// Local times as instants by the time zone of the C library.
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "formats/local_time.h"

namespace hox {

int64_t LocalToUnixMs(TDateTime local) {
    TCalendarDate d;
    TTimeOfDay t;
    DecodeDateTime(local, d, t);
    tm parts{};
    parts.tm_year = d.Year - 1900;
    parts.tm_mon = d.Month - 1;
    parts.tm_mday = d.Day;
    parts.tm_hour = t.Hour;
    parts.tm_min = t.Minute;
    parts.tm_sec = t.Second;
    parts.tm_isdst = -1;
    const time_t seconds = mktime(&parts);
    return static_cast<int64_t>(seconds) * 1000 + t.Millisecond;
}

TDateTime UnixMsToLocal(int64_t unixMs) {
    const int64_t ms = ((unixMs % 1000) + 1000) % 1000;
    const time_t seconds = static_cast<time_t>((unixMs - ms) / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec == 60 ? 59 : local.tm_sec,
                      static_cast<int>(ms));
}

std::string TimeZoneStamp() {
    const char* tz = std::getenv("TZ");
    std::string stamp = tz == nullptr ? "-" : std::string("=") + tz;
    // The C library reads the zone file again when its identity or time
    // changes; the link to it may be pointed at another zone, so the file
    // it leads to counts.
    struct stat st {};
    if (stat("/etc/localtime", &st) == 0) {
        stamp += " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                 std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                 std::to_string(st.st_mtim.tv_nsec);
    }
    return stamp;
}

}  // namespace hox
