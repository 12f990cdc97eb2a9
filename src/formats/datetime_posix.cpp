// The current local time from the POSIX clock.
#include <ctime>

#include "formats/datetime.h"

namespace hox {

TDateTime Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           EncodeTime(local.tm_hour, local.tm_min, local.tm_sec == 60 ? 59 : local.tm_sec,
                      static_cast<int>(ts.tv_nsec / 1000000));
}

}  // namespace hox
