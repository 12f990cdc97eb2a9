// Day offsets follow the C library's time zone, and a change of zone while
// the process runs (here the TZ variable; on a system, its zone file) drops
// the offsets kept for the one before; on a day with a clock change, the
// offset of every second is the one the C library gives. POSIX: the zone is
// set through TZ.
#include "formats/day_offsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "formats/datetime.h"
#include "formats/local_time.h"

namespace hox {
namespace {

void SetZone(const char* zone) {
    if (zone == nullptr) {
        unsetenv("TZ");
    } else {
        setenv("TZ", zone, 1);
    }
    tzset();
}

TEST(DayOffsetsTest, FollowTheZoneAndItsChanges) {
    const char* before = std::getenv("TZ");
    const std::string saved = before == nullptr ? "" : before;
    struct TCase {
        const char* zone;
        int year, month, day;
        int32_t offsetMs;
        bool steady;
    };
    constexpr int32_t kHour = 3600000;
    const TCase cases[] = {
        {"Europe/Berlin", 2026, 1, 15, kHour, true},
        {"Europe/Berlin", 2026, 3, 29, kHour, false},  // clocks go forward at 02:00
        {"Europe/Berlin", 2026, 7, 1, 2 * kHour, true},
        {"Europe/Berlin", 2026, 10, 25, 2 * kHour, false},  // and back at 03:00
        // The same days once the zone has changed under the kept offsets.
        {"America/New_York", 2026, 1, 15, -5 * kHour, true},
        {"America/New_York", 2026, 3, 29, -4 * kHour, true},
        {"America/New_York", 2026, 3, 8, -5 * kHour, false},
        {"UTC", 2026, 7, 1, 0, true},
    };
    TDayOffsets& offsets = TDayOffsets::Shared();
    std::string zone;
    for (const TCase& c : cases) {
        if (zone != c.zone) {
            zone = c.zone;
            SetZone(c.zone);
            offsets.Refresh();
        }
        // Asked twice: found, then kept.
        for (int ask = 0; ask < 2; ++ask) {
            const TDayOffset found =
                offsets.Of(static_cast<int64_t>(EncodeDate(c.year, c.month, c.day)));
            EXPECT_EQ(found.OffsetMs, c.offsetMs) << c.zone << " " << c.month << "/" << c.day;
            EXPECT_EQ(found.Steady, c.steady) << c.zone << " " << c.month << "/" << c.day;
        }
    }
    SetZone(before == nullptr ? nullptr : saved.c_str());
    offsets.Refresh();
}

TEST(DayOffsetsTest, ClockChangesArePlacedToTheSecond) {
    const char* before = std::getenv("TZ");
    const std::string saved = before == nullptr ? "" : before;
    struct TCase {
        const char* zone;
        int year, month, day;
    };
    const TCase cases[] = {
        {"Europe/Berlin", 2026, 3, 29},       // forward at 02:00
        {"Europe/Berlin", 2026, 10, 25},      // back at 03:00: an hour repeated
        {"Australia/Lord_Howe", 2026, 4, 5},  // back half an hour
        {"America/St_Johns", 2026, 3, 8},     // an offset of -03:30
    };
    TDayOffsets& offsets = TDayOffsets::Shared();
    for (const TCase& c : cases) {
        SetZone(c.zone);
        offsets.Refresh();
        const TDateTime day = EncodeDate(c.year, c.month, c.day);
        const TDayOffset found = offsets.Of(static_cast<int64_t>(day));
        ASSERT_FALSE(found.Steady) << c.zone;
        ASSERT_TRUE(found.Placed()) << c.zone;
        const int64_t dayMs = std::llround((day - 25569.0) * kMSecsPerDay);
        // Times the change skips or repeats may name either instant next to
        // them (the C library's choice depends on what it was asked before);
        // all others name the library's.
        const int64_t stretch = std::llabs(int64_t{found.LaterMs} - found.OffsetMs) / 1000;
        for (int32_t second = 0; second < 86400; ++second) {
            const int64_t library =
                dayMs + int64_t{second} * 1000 - LocalToUnixMs(day + second / 86400.0);
            if (std::llabs(int64_t{second} - found.ChangeSecond) <= stretch) {
                continue;
            }
            ASSERT_EQ(found.At(second), library) << c.zone << " second " << second;
        }
    }
    SetZone(before == nullptr ? nullptr : saved.c_str());
    offsets.Refresh();
}

}  // namespace
}  // namespace hox
