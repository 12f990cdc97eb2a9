/*
 * Runs one GET of "/" on a thread of its own and passes the body, converted by AnsiToUtf8, to
 * OnPollData through SyncEvent. Every error becomes text in FFailure, which is written before
 * FFinished is set. A cancelled poll ends with neither a delivery nor a failure.
 */
#include "acquisition/data_poll.h"

#include "formats/text.h"
#include "os/thread.h"

namespace hox {

THttpClientLimits PollLimits() {
    THttpClientLimits limits;
    limits.MaxBodyBytes = kMaxPollDocumentBytes;
    return limits;
}

TDataPoll::TDataPoll(std::string destIp, int32_t destPort, THttpClientLimits limits)
    : FDestIP(std::move(destIp)), FDestPort(destPort), FLimits(limits) {}

TDataPoll::~TDataPoll() {
    // Cancelling first lets the join below return promptly instead of waiting out the GET.
    Cancel();
    WaitFor();
}

void TDataPoll::Start() {
    // FFinished also blocks a restart once the thread has run and been joined.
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
    // delivers nothing and only says why.
    try {
        // Checked before the cast to uint16_t: 70000 would otherwise wrap to port 4464.
        if (FDestPort < 0 || FDestPort > 65535) {
            FFailure = "no such port: " + std::to_string(FDestPort);
        } else {
            const std::string body =
                HttpGet(FDestIP, static_cast<uint16_t>(FDestPort), "/", FLimits, &FCancel);
            if (!FCancel.Cancelled()) {
                DoPollData(AnsiToUtf8(body));
            }
        }
    } catch (const std::exception& e) {
        FFailure = e.what();
    } catch (...) {
        FFailure = "unknown error";
    }
    // An error that came from cancelling is not reported as a failure.
    if (FCancel.Cancelled()) {
        FFailure.clear();
    }
    FFinished = true;
}

}  // namespace hox
