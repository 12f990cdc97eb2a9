// Local times of the date-time type and the instants they name, by the
// system's time zone: for answers that carry UTC offsets. Pure functions of
// their argument and the time zone; safe on any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "formats/datetime.h"

namespace hox {

// A local time and the instant it names, in milliseconds since 1970-01-01
// UTC. Around a clock change, a local time that is skipped or repeated names
// one of the instants next to it.
int64_t LocalToUnixMs(TDateTime local);
TDateTime UnixMsToLocal(int64_t unixMs);

// What a local time's clock shows, in milliseconds since 1970-01-01 as if it
// were UTC: LocalToUnixMs(local) differs from it by the zone's offset there.
inline int64_t AsUtcMs(TDateTime local) {
    constexpr double kUnixEpochDay = 25569.0;  // 1970-01-01 as a day number
    return std::llround((local - kUnixEpochDay) * kMSecsPerDay);
}

// A text that changes whenever the time zone these follow may have changed,
// looked up as the C library looks (the TZ variable and the stamp of the
// system's zone file; on Windows the zone's settings): one system call.
std::string TimeZoneStamp();

}  // namespace hox
