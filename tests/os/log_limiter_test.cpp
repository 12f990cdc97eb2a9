/*
 * Checks TLogLimiter, which lets the first line of each kind through and counts repeats within a
 * period, reporting them as one summary line when the kind's next line comes after the period or
 * when TakeSummaries is called. Time is passed into every call, so the tests step it by hand from
 * a point 100 s past the clock's epoch.
 */
#include "os/log_limiter.h"

#include <gtest/gtest.h>

namespace hox {
namespace {

using namespace std::chrono_literals;
using TStrings = std::vector<std::string>;

TEST(LogLimiter, FirstLineOfAKindGoesOutAndRepeatsAreCountedIntoOneSummary) {
    TLogLimiter limiter(10s);
    const auto t0 = TLogLimiter::TClock::time_point{} + 100s;
    EXPECT_EQ(limiter.Admit("connections refused", "refused 1", t0), TStrings{"refused 1"});
    for (int i = 0; i < 1204; ++i) {
        EXPECT_TRUE(limiter.Admit("connections refused", "refused", t0 + 1s).empty());
    }
    // Another kind has a period of its own.
    EXPECT_EQ(limiter.Admit("handler errors", "boom", t0 + 2s), TStrings{"boom"});
    EXPECT_TRUE(limiter.TakeSummaries(t0 + 9s).empty());
    // The period began with the first line at t0, so at t0+12s the summary covers 12 s and goes
    // out ahead of the new line, which opens the next period.
    EXPECT_EQ(limiter.Admit("connections refused", "refused 2", t0 + 12s),
              (TStrings{"1,204 more connections refused in the last 12 s", "refused 2"}));
}

TEST(LogLimiter, SummariesReportAFloodThatStoppedAndAllFlushesOpenPeriods) {
    TLogLimiter limiter(10s);
    const auto t0 = TLogLimiter::TClock::time_point{} + 100s;
    limiter.Admit("client timeouts", "t", t0);
    limiter.Admit("client timeouts", "t", t0 + 1s);
    limiter.Admit("client timeouts", "t", t0 + 2s);
    limiter.Admit("graph errors", "g", t0 + 4s);
    limiter.Admit("graph errors", "g", t0 + 5s);
    EXPECT_EQ(limiter.TakeSummaries(t0 + 10s), TStrings{"2 more client timeouts in the last 10 s"});
    // The graph errors period opened at t0+4s and has run only 6 s, so it is reported only when
    // the flag forces every open period out.
    EXPECT_EQ(limiter.TakeSummaries(t0 + 10s, true),
              TStrings{"1 more graph errors in the last 6 s"});
    EXPECT_TRUE(limiter.TakeSummaries(t0 + 60s, true).empty());
    // A kind quiet for a whole period writes its next line at once.
    EXPECT_EQ(limiter.Admit("client timeouts", "again", t0 + 61s), TStrings{"again"});
}

TEST(LogLimiter, GroupThousands) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {100000, "100,000"}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(GroupThousands(value), text) << value;
    }
}

}  // namespace
}  // namespace hox
