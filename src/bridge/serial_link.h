// The bridge (hoxmon-comsvr): the boiler's serial link, its frames and
// subscription, the current values it serves, a simulated boiler, and the
// service module and command line of the program.
//
// The serial link to the boiler: opens the port, subscribes to the monitors,
// turns value frames into current values and logs message frames; reopens and
// subscribes again when the port fails, disappears or falls silent. Run owns
// the port and runs on one thread of its own until asked to stop.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "bridge/current_values.h"
#include "bridge/frame_splitter.h"
#include "os/serial.h"
#include "os/thread.h"

namespace hox::bridge {

struct TLinkOptions {
    TSerialConfig Serial;
    std::string SubscribeCommand;  // sent after every opening
    std::string CancelCommand;     // sent before every closing
    int SubscribedCount = 0;       // monitors the subscribe command names, for the log
    std::chrono::milliseconds RetryInterval{5000};
    // Without a frame for this long the port is reopened.
    std::chrono::milliseconds SilenceTimeout{60000};
    bool LogFrames = false;  // every frame to the log, in hexadecimal
};

class TSerialLink {
  public:
    using TLog = std::function<void(const std::string& text)>;

    TSerialLink(TLinkOptions options, TCurrentValues& values, TLog log);

    // Keeps the link up until stop is requested; then sends the cancel command
    // and closes the port. The one who requests the stop wakes sleep, the
    // wait between tries to open the port.
    void Run(std::stop_token stop, TStopSleep& sleep);

  private:
    using TSteadyClock = std::chrono::steady_clock;

    // Reads frames until stop (true) or silence (false). Throws ESerialError.
    bool ReadFrames(std::stop_token stop);
    void OnFrame(std::string_view frame, TSteadyClock::time_point now);
    void CancelAndClose();

    // While the link is failing, each distinct text is logged once only, so
    // that a port that stays away does not fill the log.
    void Report(const std::string& text);
    void Failure(const std::string& text);

    TLinkOptions FOptions;
    TCurrentValues& FValues;
    TLog FLog;
    TSerialPort FPort;
    TFrameSplitter FSplitter;
    bool FFailing = false;            // since the last frame, something failed
    std::set<std::string> FReported;  // texts logged while FFailing
    bool FReceiving = false;          // a frame arrived since the port was opened
};

}  // namespace hox::bridge
