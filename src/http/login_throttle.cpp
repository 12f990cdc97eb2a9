/*
 * Counts failed logins per client and blocks a client for a time once too many fail within a
 * window. Begin admits a check, and Succeeded or Failed ends it; an admitted check that is never
 * ended keeps InFlight raised. At most MaxAddresses records are kept. When none can be freed,
 * clients share the single FOverflow record, and FOverflowRunning lists each check running there,
 * so that its end lands on that record. Every public method holds FMu.
 */
#include "http/login_throttle.h"

#include <algorithm>

namespace hox {

bool TLoginThrottle::Blocked(const std::string& client, TClock::time_point now) const {
    std::lock_guard lock(FMu);
    // A client with a check running on the overflow is judged by the overflow's block, not by its
    // own record.
    if (OnOverflow(client)) {
        return now < FOverflow.BlockedUntil;
    }
    auto it = FRecords.find(client);
    return it != FRecords.end() && now < it->second.BlockedUntil;
}

TLoginThrottle::TAdmission TLoginThrottle::Begin(const std::string& client,
                                                 TClock::time_point now) {
    std::lock_guard lock(FMu);
    TRecord* record = Holder(client);
    if (record == nullptr) {
        record = MakeRoom(now) ? &FRecords.emplace(client, TRecord{now, {}, 0, 0}).first->second
                               : &FOverflow;
    }
    if (now < record->BlockedUntil) {
        return TAdmission::Blocked;
    }
    // A window that has run out forgets its failures.
    if (now - record->WindowStart >= FLimits.Window) {
        record->WindowStart = now;
        record->Failures = 0;
    }
    // Running checks count as failures still to come: with MaxFailures 5, three failures and two
    // checks running give Busy, so parallel attempts cannot pass the limit before their results
    // arrive.
    if (record->InFlight >= FLimits.MaxInFlight ||
        record->Failures + record->InFlight >= FLimits.MaxFailures) {
        return TAdmission::Busy;
    }
    ++record->InFlight;
    if (record == &FOverflow) {
        // Each check adds the client once, so a client may appear more than once; End removes one
        // entry.
        FOverflowRunning.push_back(client);
    }
    return TAdmission::Check;
}

void TLoginThrottle::Succeeded(const std::string& client) {
    std::lock_guard lock(FMu);
    if (TRecord* record = Holder(client)) {
        End(*record, client);
    }
}

bool TLoginThrottle::Failed(const std::string& client, TClock::time_point now) {
    std::lock_guard lock(FMu);
    TRecord* record = Holder(client);
    // A call with no check running is ignored.
    if (record == nullptr || record->InFlight == 0) {
        return false;
    }
    End(*record, client);
    // Failures while blocked do not lengthen the block.
    if (now < record->BlockedUntil) {
        return false;
    }
    if (now - record->WindowStart >= FLimits.Window) {
        record->WindowStart = now;
        record->Failures = 0;
    }
    if (++record->Failures < FLimits.MaxFailures) {
        return false;
    }
    record->BlockedUntil = now + FLimits.Block;
    record->Failures = 0;
    // Counting restarts when the block ends: with Window 60 s and Block 300 s from t=0, failures
    // count again from 300 s, and the record can be forgotten from 360 s.
    record->WindowStart = record->BlockedUntil;
    return true;
}

bool TLoginThrottle::OnOverflow(const std::string& client) const {
    return std::find(FOverflowRunning.begin(), FOverflowRunning.end(), client) !=
           FOverflowRunning.end();
}

// The overflow while a check of client runs there, else client's own record.
TLoginThrottle::TRecord* TLoginThrottle::Holder(const std::string& client) {
    if (OnOverflow(client)) {
        return &FOverflow;
    }
    auto it = FRecords.find(client);
    return it == FRecords.end() ? nullptr : &it->second;
}

void TLoginThrottle::End(TRecord& record, const std::string& client) {
    if (record.InFlight == 0) {
        return;
    }
    --record.InFlight;
    if (&record == &FOverflow) {
        FOverflowRunning.erase(std::find(FOverflowRunning.begin(), FOverflowRunning.end(), client));
    }
}

bool TLoginThrottle::Expired(const TRecord& record, TClock::time_point now) const {
    // Begin would reset such a record anyway, so forgetting it loses nothing.
    return record.InFlight == 0 && now >= record.BlockedUntil &&
           now - record.WindowStart >= FLimits.Window;
}

// Whether there is room for one more record, after forgetting those that no
// longer count or, failing that, the one whose window began first among
// those that neither block nor have a check running.
bool TLoginThrottle::MakeRoom(TClock::time_point now) {
    if (FRecords.size() < FLimits.MaxAddresses) {
        return true;
    }
    // The sweep runs only when the map is full, so its cost falls on the insert that finds no
    // room.
    std::erase_if(FRecords, [this, now](const auto& entry) { return Expired(entry.second, now); });
    if (FRecords.size() < FLimits.MaxAddresses) {
        return true;
    }
    auto victim = FRecords.end();
    for (auto it = FRecords.begin(); it != FRecords.end(); ++it) {
        const TRecord& record = it->second;
        if (now < record.BlockedUntil || record.InFlight > 0) {
            continue;
        }
        if (victim == FRecords.end() || record.WindowStart < victim->second.WindowStart) {
            victim = it;
        }
    }
    if (victim == FRecords.end()) {
        // Every record blocks or has a check running; the caller then falls back to FOverflow.
        return false;
    }
    FRecords.erase(victim);
    return true;
}

}  // namespace hox
