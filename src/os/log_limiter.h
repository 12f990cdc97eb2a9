// TLogLimiter: keeps a repeated failure from flooding the log. Each kind of
// line (a short plural phrase such as "connections refused") is written at most
// once per period; the lines held back meanwhile are counted and reported as
// one summary, "1,204 more connections refused in the last 10 s". Every method may
// be called from any thread; the limiter never calls out, so it never waits on
// whoever writes the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

class TLogLimiter {
  public:
    using TClock = std::chrono::steady_clock;

    explicit TLogLimiter(TClock::duration period = std::chrono::seconds(10)) : FPeriod(period) {}

    // The lines to write for one event of this kind: none while the kind's
    // period runs (the event is counted), else the summary of what the last
    // period held back, if anything, followed by `text`.
    std::vector<std::string> Admit(std::string_view kind, std::string text,
                                   TClock::time_point now = TClock::now());

    // The summaries of every kind whose period has ended with events held
    // back; with `all`, of every kind that holds some, ended or not (for a
    // last word before stopping). Call it now and then so that the count of a
    // flood that stopped still reaches the log.
    std::vector<std::string> TakeSummaries(TClock::time_point now = TClock::now(),
                                           bool all = false);

  private:
    struct TKind {
        TClock::time_point WrittenAt;  // when the last line of the kind went out
        uint64_t HeldBack = 0;         // events since then that wrote nothing
    };

    std::string Summary(const std::string& kind, const TKind& state, TClock::time_point now) const;

    const TClock::duration FPeriod;
    std::mutex FMu;
    std::map<std::string, TKind, std::less<>> FKinds;  // guarded by FMu
};

// "1234567" as "1,234,567", for counts in log lines.
std::string GroupThousands(uint64_t value);

}  // namespace hox
