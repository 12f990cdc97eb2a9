// What every branch of the request handler may reach while it answers: the
// monitors, the program directory, whether the logging runs, the memory
// budget and the log. The handler owns them all and hands its branches this
// context by reference; any thread, any number of requests at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "http/http_protocol.h"
#include "os/log_limiter.h"
#include "os/memory_budget.h"

namespace hox {

class TMonitorList;

// The handler's log lines: at most one of a kind (a plural phrase, "failed
// requests") in ten seconds, so that one client repeating a failing request
// cannot flood the log. Any thread.
class TAnswerLog {
  public:
    // Receives a log line; must not throw.
    using TWrite = std::function<void(const std::string& text)>;

    explicit TAnswerLog(TWrite write) : FWrite(std::move(write)) {}

    void Write(std::string_view kind, const std::string& text);
    // Writes the counts of the lines held back whose ten seconds are over
    // (with `all`, of every line held back).
    void Flush(bool all);

  private:
    TLogLimiter FLimiter;
    const TWrite FWrite;
};

struct TAnswerContext {
    // Read, never changed, but for the monitors' values.
    const TMonitorList& Monitors;
    // With its trailing "/": pages come from its "www", graphs and history
    // from its day files.
    const std::string& ProgramDir;
    // Graphs are drawn only while it is set.
    const std::atomic<bool>& LoggingRuns;
    // Pictures, large pages, PHP output and history answers together hold
    // at most its total at once.
    TMemoryBudget& Budget;
    TAnswerLog& Log;

    // Takes `bytes` of the budget for the answer being built, kept in
    // response.Hold until it has gone out. When they are not free within a
    // short wait, answers 503 with Retry-After and returns false: the
    // request must then build nothing.
    bool TakeMemory(uint64_t bytes, THttpResponseInfo& response) const;
};

}  // namespace hox
