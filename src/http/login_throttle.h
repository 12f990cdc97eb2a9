// TLoginThrottle: counts the password checks per client, so that a client
// that keeps guessing is turned away for a while before a password is
// checked at all. A check counts from the moment it is allowed to start, so
// that guesses sent at once are no cheaper than guesses sent in turn. A
// client is a key the caller chooses (an address, or the network of one).
// Every method may be called from any thread; the times come from the
// caller, so that tests need not wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace hox {

class TLoginThrottle {
  public:
    using TClock = std::chrono::steady_clock;

    // MaxFailures within Window from one client block it for Block; checks
    // still running count as failures until they end, so at most MaxFailures
    // checks start within a window. At most MaxInFlight checks of a client
    // run at once. At most MaxAddresses clients are remembered, so that a
    // crowd cannot exhaust memory; when all are taken, room is made by
    // forgetting the records that no longer count, then the oldest record
    // that neither blocks nor has a check running. A blocking or busy record
    // is never forgotten: if every record is such, the newcomers share one
    // overflow record, which throttles them together as one client until
    // room is made again.
    struct TLimits {
        int MaxFailures = 10;
        std::chrono::seconds Window{60};
        std::chrono::seconds Block{60};
        size_t MaxAddresses = 4096;
        int MaxInFlight = 2;
    };

    enum class TAdmission {
        Check,    // a check may start; it holds a reservation until it ends
        Blocked,  // too many failures: turned away for Block
        Busy,     // too many checks of the client run now: ask again shortly
    };

    TLoginThrottle() : TLoginThrottle(TLimits{}) {}
    explicit TLoginThrottle(const TLimits& limits) : FLimits(limits) {}

    // Whether client is turned away now.
    bool Blocked(const std::string& client, TClock::time_point now) const;
    // Whether a check of client's password may start now. After Check, the
    // caller ends the check with exactly one of Succeeded, Failed and
    // Abandoned.
    TAdmission Begin(const std::string& client, TClock::time_point now);
    // The check passed: its reservation is given back.
    void Succeeded(const std::string& client);
    // The check failed and counts; true when it is the failure that blocks
    // the client (for the one log line a block gets).
    bool Failed(const std::string& client, TClock::time_point now);
    // The check never ran (no worker took it): its reservation is given back.
    void Abandoned(const std::string& client) { Succeeded(client); }

    const TLimits& Limits() const { return FLimits; }

  private:
    struct TRecord {
        TClock::time_point WindowStart;
        TClock::time_point BlockedUntil;
        int Failures = 0;  // within the window, the checks that run not included
        int InFlight = 0;  // checks begun and not ended
    };
    bool OnOverflow(const std::string& client) const;
    TRecord* Holder(const std::string& client);
    void End(TRecord& record, const std::string& client);
    bool Expired(const TRecord& record, TClock::time_point now) const;
    bool MakeRoom(TClock::time_point now);

    const TLimits FLimits;
    mutable std::mutex FMu;
    std::unordered_map<std::string, TRecord> FRecords;  // guarded by FMu; at most MaxAddresses
    // Shared by the clients that found no room; guarded by FMu. A client
    // whose check runs on it stays on it until the check ends, so that the
    // check ends on the record it began on.
    TRecord FOverflow;
    std::vector<std::string> FOverflowRunning;  // guarded by FMu; a client per running check
};

}  // namespace hox
