#include "acquisition/data_poll.h"

#include "platform/text.h"
#include "platform/thread.h"

namespace hox {

TGetDataFromComSvr::TGetDataFromComSvr(std::string DestIP, int32_t DestPort,
                                       THttpClientLimits Limits)
    : FDestIP(std::move(DestIP)), FDestPort(DestPort), FLimits(Limits) {}

TGetDataFromComSvr::~TGetDataFromComSvr() {
    Cancel();
    WaitFor();
}

void TGetDataFromComSvr::Start() {
    if (FThread.joinable() || FFinished)
        return;
    FThread = StartNamedThread("ComSvrPoll", [this](std::stop_token) { Execute(); });
}

void TGetDataFromComSvr::WaitFor() {
    if (FThread.joinable())
        FThread.join();
}

void TGetDataFromComSvr::DoGetData(const std::string& DataStr) {
    SyncEvent(FOnGetData, static_cast<void*>(this), DataStr);
}

void TGetDataFromComSvr::Execute() {
    // The next poll comes in ten seconds; whatever goes wrong here, this one
    // simply delivers nothing.
    try {
        if (FDestPort >= 0 && FDestPort <= 65535) {
            const std::string body =
                HttpGet(FDestIP, static_cast<uint16_t>(FDestPort), "/", FLimits, &FCancel);
            if (!FCancel.Cancelled()) {
                DoGetData(AnsiToUtf8(body));
            }
        }
    } catch (...) {
    }
    FFinished = true;
}

}  // namespace hox
