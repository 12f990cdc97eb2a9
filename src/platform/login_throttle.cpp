/*
 * Keeps one record per address under FMu: the start of its failure window, the failures counted in
 * it, and when its block ends. Failed creates a record when needed, making room first, and counts
 * failures. Reaching MaxFailures sets a block. Blocked only reads. Records are pruned only when a
 * new address arrives at a full map.
 */
#include "platform/login_throttle.h"

#include <algorithm>

namespace hox {

// An address with no record is not blocked.
bool TLoginThrottle::Blocked(const std::string& address, TClock::time_point now) const {
    std::lock_guard lock(FMu);
    auto it = FRecords.find(address);
    return it != FRecords.end() && now < it->second.BlockedUntil;
}

bool TLoginThrottle::Failed(const std::string& address, TClock::time_point now) {
    std::lock_guard lock(FMu);
    auto it = FRecords.find(address);
    if (it == FRecords.end()) {
        MakeRoom(now);
        it = FRecords.emplace(address, TRecord{now, 0, {}}).first;
    }
    TRecord& record = it->second;
    // Failures during a block are neither counted nor extend it.
    if (now < record.BlockedUntil) {
        return false;
    }
    if (now - record.WindowStart >= FLimits.Window) {
        record.WindowStart = now;
        record.Failures = 0;
    }
    // With MaxFailures 10, failures 1 to 9 return false and the tenth starts the block.
    if (++record.Failures < FLimits.MaxFailures) {
        return false;
    }
    record.BlockedUntil = now + FLimits.Block;
    record.Failures = 0;
    // Moving the window start to the block's end keeps the record from expiring until one full
    // Window after the block, and counting starts afresh then.
    record.WindowStart = record.BlockedUntil;
    return true;
}

bool TLoginThrottle::Expired(const TRecord& record, TClock::time_point now) const {
    return now >= record.BlockedUntil && now - record.WindowStart >= FLimits.Window;
}

// Forgets the records that no longer count; when all still count, the one
// whose window began first and that blocks nothing, else the oldest of all.
void TLoginThrottle::MakeRoom(TClock::time_point now) {
    if (FRecords.size() < FLimits.MaxAddresses) {
        return;
    }
    std::erase_if(FRecords, [this, now](const auto& entry) { return Expired(entry.second, now); });
    if (FRecords.size() < FLimits.MaxAddresses) {
        return;
    }
    // Records that block nothing come first; among equals, the earliest window start is removed.
    auto victim =
        std::min_element(FRecords.begin(), FRecords.end(), [now](const auto& a, const auto& b) {
            const bool aBlocks = now < a.second.BlockedUntil;
            const bool bBlocks = now < b.second.BlockedUntil;
            if (aBlocks != bBlocks) {
                return !aBlocks;
            }
            return a.second.WindowStart < b.second.WindowStart;
        });
    FRecords.erase(victim);
}

}  // namespace hox
