/*
 * Rate-limits log lines by kind, keeping one record per kind in a map shared under one mutex.
 * Admit writes the first line of a kind at once, then counts further events until the period has
 * passed. The next event after that writes a summary of the count, then its own text.
 * TakeSummaries reports counts whose period has ended, and then forgets the kinds that are quiet.
 */
#include "os/log_limiter.h"

namespace hox {

// Commas go in from the right, every three digits: for "1234567" they land at 4, then 1, giving
// "1,234,567".
std::string GroupThousands(uint64_t value) {
    std::string digits = std::to_string(value);
    for (size_t i = digits.size(); i > 3; i -= 3) {
        digits.insert(i - 3, ",");
    }
    return digits;
}

std::vector<std::string> TLogLimiter::Admit(std::string_view kind, std::string text,
                                            TClock::time_point now) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> lock(FMu);
    auto it = FKinds.find(kind);
    if (it == FKinds.end()) {
        FKinds.emplace(std::string(kind), TKind{now, 0});
        lines.push_back(std::move(text));
        return lines;
    }
    TKind& state = it->second;
    // Events within the period only raise the count; the first line's text is not resent.
    if (now - state.WrittenAt < FPeriod) {
        ++state.HeldBack;
        return lines;
    }
    if (state.HeldBack > 0) {
        lines.push_back(Summary(it->first, state, now));
    }
    // Restarts the period at this line, so the next FPeriod of events is counted afresh.
    state = TKind{now, 0};
    lines.push_back(std::move(text));
    return lines;
}

std::vector<std::string> TLogLimiter::TakeSummaries(TClock::time_point now, bool all) {
    std::vector<std::string> lines;
    std::lock_guard<std::mutex> lock(FMu);
    for (auto it = FKinds.begin(); it != FKinds.end();) {
        TKind& state = it->second;
        // Uses >= so a period of exactly FPeriod counts as ended, matching Admit's < test.
        const bool ended = now - state.WrittenAt >= FPeriod;
        if (state.HeldBack > 0 && (ended || all)) {
            lines.push_back(Summary(it->first, state, now));
            state.HeldBack = 0;
        }
        // A kind that is quiet and whose period has ended is forgotten, so
        // that the map holds only kinds seen lately; its next event writes at
        // once, as a first one does.
        if (state.HeldBack == 0 && ended) {
            it = FKinds.erase(it);
        } else {
            ++it;
        }
    }
    return lines;
}

std::string TLogLimiter::Summary(const std::string& kind, const TKind& state,
                                 TClock::time_point now) const {
    // Rounds the elapsed time up, so 10.2 s shows as "11 s".
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(now - state.WrittenAt).count();
    return GroupThousands(state.HeldBack) + " more " + kind + " in the last " +
           std::to_string(seconds) + " s";
}

}  // namespace hox
