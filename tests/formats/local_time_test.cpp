// Local times as instants, by the time zone the test runs in (the Linux and
// the Windows half alike): the clock agrees with the C library's, and every
// local time away from a clock change comes back unchanged.
#include "formats/local_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace hox {
namespace {

TEST(LocalTimeTest, NowIsTheInstantOfTheClock) {
    const int64_t before = static_cast<int64_t>(std::time(nullptr)) * 1000;
    const int64_t now = LocalToUnixMs(Now());
    const int64_t after = static_cast<int64_t>(std::time(nullptr)) * 1000 + 1000;
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(LocalTimeTest, LocalTimesComeBackUnchanged) {
    // Mid-winter and mid-summer: no clock changes near either.
    const TDateTime times[] = {EncodeDate(2026, 1, 15) + EncodeTime(12, 0, 0, 250),
                               EncodeDate(2026, 7, 15) + EncodeTime(6, 30, 59, 999),
                               EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0)};
    for (TDateTime local : times) {
        const int64_t ms = LocalToUnixMs(local);
        EXPECT_NEAR(UnixMsToLocal(ms), local, 0.1 / kMSecsPerDay) << ms;
        // Offsets are whole minutes within a day of UTC.
        const int64_t asUtc = std::llround((local - 25569.0) * kMSecsPerDay);
        EXPECT_EQ((asUtc - ms) % 60000, 0);
        EXPECT_LT(std::llabs(asUtc - ms), 86400000);
    }
    EXPECT_EQ(UnixMsToLocal(LocalToUnixMs(EncodeDate(2026, 1, 15)) + 1),
              EncodeDate(2026, 1, 15) + EncodeTime(0, 0, 0, 1));
}

}  // namespace
}  // namespace hox
