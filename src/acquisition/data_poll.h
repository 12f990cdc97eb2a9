// Acquisition: fetching the live values from the companion data service.
//
// TDataPoll: one poll of the companion data service on a thread of its own. It
// GETs "/" from the given host and port within the client's time limits and
// hands the body, decoded from Windows-1252 to UTF-8, to OnPollData on the main
// thread. A failed or cancelled poll delivers nothing; once it has finished,
// Failure says why it failed. The owner keeps the object; destroying it
// cancels the poll and waits for its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "http/http_client.h"

namespace hox {

// Receives the body of a poll; may be empty (unassigned).
using TOnPollData = std::function<void(void* sender, const std::string& dataStr)>;

// The largest document a poll takes. An entry of the widest form,
// {"Index":-2147483648,"Wert":-2147483648}, is 40 bytes: this leaves room for
// thousands of monitors, pretty-printed, and bounds what a broken or hostile
// peer can make the service hold.
constexpr size_t kMaxPollDocumentBytes = 256 * 1024;

// The client's limits with the body capped at kMaxPollDocumentBytes.
THttpClientLimits PollLimits();

class TDataPoll {
  public:
    TDataPoll(std::string destIp, int32_t destPort, THttpClientLimits limits = PollLimits());
    ~TDataPoll();
    TDataPoll(const TDataPoll&) = delete;
    TDataPoll& operator=(const TDataPoll&) = delete;

    // Set before Start. Runs on the main thread while the poll thread waits;
    // an error it throws fails the poll, its text becoming Failure.
    void SetOnPollData(TOnPollData value) { FOnPollData = std::move(value); }
    // Starts the one poll; a second call does nothing.
    void Start();
    // True once the poll has ended, delivered or not. Any thread.
    bool Finished() const { return FFinished.load(); }
    // Why the finished poll failed ("Cannot connect to ...", "GET ... answered
    // 500 ...", what OnPollData threw); empty when it delivered or was
    // cancelled. Read only once Finished is true.
    const std::string& Failure() const { return FFailure; }
    // Ends the GET at once, whatever step it is in; the poll delivers nothing
    // unless its delivery is already in hand. Any thread.
    void Cancel() { FCancel.Cancel(); }
    // Waits until the poll has ended. Not from the main thread while a
    // delivery may still be pending: the delivery waits for it.
    void WaitFor();

    // OnGetData with this poll as Sender, on the main thread.
    void DoPollData(const std::string& dataStr);

  private:
    void Execute();

    const std::string FDestIP;
    const int32_t FDestPort;
    const THttpClientLimits FLimits;
    TOnPollData FOnPollData;
    THttpCancel FCancel;
    std::string FFailure;  // written by the poll thread before FFinished
    std::atomic<bool> FFinished = false;
    std::jthread FThread;
};

}  // namespace hox
