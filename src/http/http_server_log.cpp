#include "http/http_server_log.h"

#include <boost/asio/post.hpp>

namespace hox {

THttpServerLog::THttpServerLog(THttpLogHandler sink, asio::io_context& context,
                               std::chrono::milliseconds period)
    : FSink(std::move(sink)),
      FContext(context),
      FPeriod(period),
      FLimiter(period),
      FTimer(context) {}

void THttpServerLog::Write(std::string_view kind, std::string text) {
    std::vector<std::string> lines = FLimiter.Admit(kind, std::move(text));
    if (!lines.empty()) {
        Emit(lines);
        return;
    }
    std::lock_guard lock(FMu);
    if (FArmed) {
        FHeldBack = true;
        return;
    }
    FArmed = true;
    asio::post(FContext, [this] { StartTimer(); });
}

void THttpServerLog::StartTimer() {
    FTimer.expires_after(FPeriod);
    FTimer.async_wait([this](const error_code& ec) { Flush(ec); });
}

// A kind holds lines back for at most a period after its last written line,
// so a period after a line was held back its count can be written. The timer
// rests once a whole period has passed without a line held back.
void THttpServerLog::Flush(const error_code& ec) {
    if (ec) {
        return;
    }
    Emit(FLimiter.TakeSummaries());
    bool again;
    {
        std::lock_guard lock(FMu);
        again = FHeldBack;
        FHeldBack = false;
        FArmed = again;
    }
    if (again) {
        StartTimer();
    }
}

void THttpServerLog::Finish() {
    FTimer.cancel();
    Emit(FLimiter.TakeSummaries(TLogLimiter::TClock::now(), true));
}

void THttpServerLog::Emit(const std::vector<std::string>& lines) const {
    if (!FSink) {
        return;
    }
    for (const std::string& line : lines) {
        try {
            FSink(line);
        } catch (...) {
            // A failing log must not take the server down with it.
        }
    }
}

}  // namespace hox
