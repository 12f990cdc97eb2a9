// THttpServerLog: the HTTP server's log lines, each of a kind ("connections
// refused", "handler errors"), at most one line per kind and period with the
// rest counted into a summary, so that a flood of failures cannot flood the
// log. Internal to the server; Write may be called from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/beast_names.h"
#include "http/http_server.h"
#include "os/log_limiter.h"

namespace hox {

class THttpServerLog {
  public:
    // Lines go to sink (may be empty); the summaries of floods that stopped
    // are written by a timer on context, which must outlive this object.
    THttpServerLog(THttpLogHandler sink, asio::io_context& context,
                   std::chrono::milliseconds period);
    THttpServerLog(const THttpServerLog&) = delete;
    THttpServerLog& operator=(const THttpServerLog&) = delete;

    // Writes text, or counts it while the kind's period runs. Calls the sink
    // on the calling thread with no lock held.
    void Write(std::string_view kind, std::string text);
    // Stops the timer and writes every count still held back. Call it once,
    // when the context no longer runs.
    void Finish();

  private:
    void StartTimer();  // on the context's thread
    void Flush(const error_code& ec);
    void Emit(const std::vector<std::string>& lines) const;

    const THttpLogHandler FSink;
    asio::io_context& FContext;
    const std::chrono::milliseconds FPeriod;
    TLogLimiter FLimiter;
    // Armed only while lines are held back, so that an idle server sleeps.
    // Touched on the context's thread only (and by Finish once it stopped).
    asio::steady_timer FTimer;
    std::mutex FMu;
    bool FArmed = false;     // guarded by FMu: the timer runs or is posted to start
    bool FHeldBack = false;  // guarded by FMu: a line was counted while it ran
};

}  // namespace hox
