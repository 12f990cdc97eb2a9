#include "acquisition/data_poll.h"

#include "platform/text.h"
#include "platform/thread.h"

namespace hox {

TDataPoll::TDataPoll(std::string destIp, int32_t destPort, THttpClientLimits limits)
    : FDestIP(std::move(destIp)), FDestPort(destPort), FLimits(limits) {}

TDataPoll::~TDataPoll() {
    Cancel();
    WaitFor();
}

void TDataPoll::Start() {
    if (FThread.joinable() || FFinished)
        return;
    FThread = StartNamedThread("ComSvrPoll", [this](std::stop_token) { Execute(); });
}

void TDataPoll::WaitFor() {
    if (FThread.joinable())
        FThread.join();
}

void TDataPoll::DoPollData(const std::string& dataStr) {
    SyncEvent(FOnPollData, static_cast<void*>(this), dataStr);
}

void TDataPoll::Execute() {
    // The next poll comes in ten seconds; whatever goes wrong here, this one
    // simply delivers nothing.
    try {
        if (FDestPort >= 0 && FDestPort <= 65535) {
            const std::string body =
                HttpGet(FDestIP, static_cast<uint16_t>(FDestPort), "/", FLimits, &FCancel);
            if (!FCancel.Cancelled()) {
                DoPollData(AnsiToUtf8(body));
            }
        }
    } catch (...) {
    }
    FFinished = true;
}

}  // namespace hox
