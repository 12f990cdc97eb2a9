// TLoginThrottle: counts failed logins per client address, so that a client
// that keeps guessing is turned away for a while before a password is
// checked at all. Every method may be called from any thread; the times come
// from the caller, so that tests need not wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace hox {

class TLoginThrottle {
  public:
    using TClock = std::chrono::steady_clock;

    // MaxFailures within Window from one address block it for Block. At most
    // MaxAddresses are remembered: a crowd of addresses cannot exhaust memory.
    struct TLimits {
        int MaxFailures = 10;
        std::chrono::seconds Window{60};
        std::chrono::seconds Block{60};
        size_t MaxAddresses = 4096;
    };

    TLoginThrottle() : TLoginThrottle(TLimits{}) {}
    explicit TLoginThrottle(const TLimits& limits) : FLimits(limits) {}

    // Whether address is turned away now.
    bool Blocked(const std::string& address, TClock::time_point now) const;
    // Counts a failure; true when it is the one that blocks the address (for
    // the one log line a block gets).
    bool Failed(const std::string& address, TClock::time_point now);

    const TLimits& Limits() const { return FLimits; }

  private:
    struct TRecord {
        TClock::time_point WindowStart;
        int Failures = 0;
        TClock::time_point BlockedUntil;
    };
    bool Expired(const TRecord& record, TClock::time_point now) const;
    void MakeRoom(TClock::time_point now);

    const TLimits FLimits;
    mutable std::mutex FMu;
    std::unordered_map<std::string, TRecord> FRecords;  // guarded by FMu
};

}  // namespace hox
