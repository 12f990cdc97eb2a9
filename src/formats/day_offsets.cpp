#include "formats/day_offsets.h"

#include <cmath>

#include "formats/datetime.h"
#include "formats/local_time.h"

namespace hox {

namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr double kUnixEpochDay = 25569.0;

int64_t AsUtcMs(TDateTime local) {
    return std::llround((local - kUnixEpochDay) * kMSecsPerDay);
}

TDayOffset Find(int64_t day) {
    const auto first = static_cast<TDateTime>(day);
    const TDateTime last = first + 1.0 - 1.0 / kMSecsPerDay;
    const int64_t atFirst = AsUtcMs(first) - LocalToUnixMs(first);
    const int64_t atLast = AsUtcMs(last) - LocalToUnixMs(last);
    return {static_cast<int32_t>(atFirst), atFirst == atLast};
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
