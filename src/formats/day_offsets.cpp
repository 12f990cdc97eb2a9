#include "formats/day_offsets.h"

#include <cmath>
#include <cstdlib>

#include "formats/datetime.h"
#include "formats/local_time.h"

namespace hox {

namespace {

TDayOffset Find(int64_t day) {
    const auto first = static_cast<TDateTime>(day);
    const TDateTime last = first + 1.0 - 1.0 / kMSecsPerDay;
    const int64_t atFirst = AsUtcMs(first) - LocalToUnixMs(first);
    const int64_t atLast = AsUtcMs(last) - LocalToUnixMs(last);
    TDayOffset found{static_cast<int32_t>(atFirst), atFirst == atLast};
    if (found.Steady) {
        return found;
    }
    // Offsets change on whole seconds (the day's last millisecond may show
    // one a millisecond off, in the rounding of its time). The first second
    // with another offset than the first is found by bisection, which is
    // right where the day has one change; that is checked every half hour,
    // and a day that fails is left to be looked up time by time.
    const int64_t firstMs = AsUtcMs(first);
    const auto offsetAt = [&](int32_t second) {
        return firstMs + int64_t{second} * 1000 - LocalToUnixMs(first + second / 86400.0);
    };
    int32_t early = 0;
    int32_t late = 86399;
    while (late - early > 1) {
        const int32_t mid = early + (late - early) / 2;
        (offsetAt(mid) == atFirst ? early : late) = mid;
    }
    found.ChangeSecond = late;
    found.LaterMs = static_cast<int32_t>(offsetAt(86399));
    // Local times the change skips or repeats name one of the instants next
    // to them; which one, the C library's mktime decides by what it was
    // asked before. Only the times outside that stretch are checked.
    const int64_t stretch = std::llabs(int64_t{found.LaterMs} - found.OffsetMs) / 1000;
    bool placed = true;
    for (int32_t second = 0; placed && second < 86400; second += 1800) {
        if (std::llabs(int64_t{second} - late) > stretch) {
            placed = offsetAt(second) == found.At(second);
        }
    }
    if (!placed) {
        found.ChangeSecond = -1;
    }
    return found;
}

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace

TDayOffsets& TDayOffsets::Shared() {
    static TDayOffsets offsets;
    return offsets;
}

void TDayOffsets::Refresh() {
    std::string stamp = TimeZoneStamp();
    std::lock_guard guard(FMutex);
    if (stamp != FStamp) {
        FStamp = std::move(stamp);
        FChunks.clear();
    }
}

TDayOffset TDayOffsets::Of(int64_t day) {
    const int64_t chunk = FloorDiv(day, kChunkDays);
    const auto at = static_cast<size_t>(day - chunk * kChunkDays);
    {
        std::lock_guard guard(FMutex);
        if (auto it = FChunks.find(chunk); it != FChunks.end() && it->second->Known[at]) {
            return it->second->Days[at];
        }
    }
    const TDayOffset found = Find(day);
    std::lock_guard guard(FMutex);
    auto it = FChunks.find(chunk);
    if (it == FChunks.end()) {
        if (FChunks.size() >= kMaxChunks) {
            FChunks.clear();
        }
        it = FChunks.emplace(chunk, std::make_unique<TChunk>()).first;
    }
    it->second->Days[at] = found;
    it->second->Known[at] = true;
    return found;
}

}  // namespace hox
