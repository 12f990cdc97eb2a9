#include "webserver/answer_context.h"

#include <chrono>

namespace hox {

namespace {

// A request waits this long for its share of the memory budget: long enough
// for a picture being drawn to go out, short enough not to leave a client
// hanging. The client is told to come back a little later.
constexpr std::chrono::milliseconds kMemoryWait{2000};
constexpr const char* kRetryAfterSeconds = "5";

}  // namespace

void TAnswerLog::Write(std::string_view kind, const std::string& text) {
    for (const std::string& line : FLimiter.Admit(kind, text)) {
        FWrite(line);
    }
}

void TAnswerLog::Flush(bool all) {
    for (const std::string& line : FLimiter.TakeSummaries(TLogLimiter::TClock::now(), all)) {
        FWrite(line);
    }
}

bool TAnswerContext::TakeMemory(uint64_t bytes, THttpResponseInfo& response) const {
    if (std::unique_ptr<TMemoryBudget::TShare> share = Budget.Take(bytes, kMemoryWait)) {
        response.Hold = std::move(share);
        return true;
    }
    response.SetResponseNo(503);
    response.AddHeader("Retry-After", kRetryAfterSeconds);
    response.ContentText = "Busy: please try again in a few seconds";
    Log.Write("requests refused for memory", "Busy: " + std::to_string(bytes >> 20) +
                                                 " MiB for an answer did not come free within " +
                                                 std::to_string(kMemoryWait.count() / 1000) +
                                                 " s; answered 503");
    return false;
}

}  // namespace hox
