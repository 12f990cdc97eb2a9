#include "bridge/serial_link.h"

#include "bridge/serial_settings.h"
#include "formats/regional.h"
#include "formats/text.h"
#include "os/thread.h"

namespace hox::bridge {

namespace {

constexpr size_t kReadChunk = 4096;
// How long a read waits before the link looks at the stop request again.
constexpr std::chrono::milliseconds kReadWait{200};
// A sender pauses inside a frame only for the moment a USB serial adapter
// holds back its bytes (16 ms by default); the boiler sends a frame a second.
// An unfinished frame that gets no byte for this long is given up.
constexpr std::chrono::milliseconds kFrameGap{100};
constexpr std::chrono::milliseconds kWriteLimit{2000};
constexpr std::chrono::milliseconds kDrainLimit{1000};

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// A message text for the log: Windows-1252, control bytes as \xNN.
std::string Printable(std::string_view bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c == 0x7F) {
            text += "\\x" + Hex(std::string_view(reinterpret_cast<const char*>(&c), 1));
        } else {
            text += AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
        }
    }
    return text;
}

std::string Seconds(std::chrono::milliseconds d) {
    return FloatToStrGeneral(static_cast<double>(d.count()) / 1000.0, '.') + " s";
}

}  // namespace

TSerialLink::TSerialLink(TLinkOptions options, TCurrentValues& values, TLog log)
    : FOptions(std::move(options)), FValues(values), FLog(std::move(log)) {}

void TSerialLink::Report(const std::string& text) {
    if (!FFailing || FReported.insert(text).second) {
        FLog(text);
    }
}

void TSerialLink::Failure(const std::string& text) {
    if (!FFailing) {
        FFailing = true;
        FReported.clear();
    }
    Report(text);
}

void TSerialLink::Run(std::stop_token stop, TStopSleep& sleep) {
    const std::string device = FOptions.Serial.Device;
    while (!stop.stop_requested()) {
        try {
            FPort.Open(FOptions.Serial);
        } catch (const ESerialError& e) {
            Failure(std::string(e.what()) + "; trying again every " +
                    Seconds(FOptions.RetryInterval));
            sleep.SleepFor(stop, FOptions.RetryInterval);
            continue;
        }
        try {
            Report("opened " + DescribeSerialConfig(FOptions.Serial) + "; subscribing to " +
                   std::to_string(FOptions.SubscribedCount) + " monitors");
            FPort.Write(FOptions.SubscribeCommand, kWriteLimit);
            const bool stopped = ReadFrames(stop);
            if (!stopped) {
                Failure("no frame from " + device + " for " + Seconds(FOptions.SilenceTimeout) +
                        ": reopening it and subscribing again");
            }
            CancelAndClose();
            if (stopped) {
                FLog("cancelled the subscription and closed " + device);
            }
        } catch (const ESerialError& e) {
            FPort.Close();
            Failure(std::string(e.what()) + "; reopening it");
            sleep.SleepFor(stop, FOptions.RetryInterval);
        }
    }
}

bool TSerialLink::ReadFrames(std::stop_token stop) {
    FSplitter.Reset();
    FReceiving = false;
    auto lastFrame = TSteadyClock::now();
    auto lastByte = lastFrame;
    while (!stop.stop_requested()) {
        // While a frame is unfinished, the read waits no longer than the gap
        // that gives it up, so that a false start delays a real frame by no
        // more than that.
        const std::string bytes =
            FPort.Read(kReadChunk, FSplitter.HasPending() ? kFrameGap : kReadWait);
        const auto now = TSteadyClock::now();
        const auto onFrame = [&](std::string_view frame) {
            lastFrame = now;
            OnFrame(frame, now);
        };
        if (FSplitter.HasPending() && now - lastByte >= kFrameGap) {
            FSplitter.GiveUpPending(onFrame);
        }
        if (!bytes.empty()) {
            lastByte = now;
        }
        FSplitter.Feed(bytes, onFrame);
        if (now - lastFrame >= FOptions.SilenceTimeout) {
            return false;
        }
    }
    return true;
}

void TSerialLink::OnFrame(std::string_view frame, TSteadyClock::time_point now) {
    if (!FReceiving) {
        FReceiving = true;
        FLog(std::string(FFailing ? "receiving frames again from " : "receiving frames from ") +
             FOptions.Serial.Device);
        FFailing = false;
        FReported.clear();
    }
    if (FOptions.LogFrames) {
        FLog("frame " + Hex(frame));
    }
    const std::string_view kind = frame.substr(0, 2);
    if (kind == "MD") {
        FValues.ApplyValueFrame(frame, now);
    } else if (kind == "IM") {
        FLog("boiler message: " + Printable(frame.substr(4)));
    }
}

void TSerialLink::CancelAndClose() {
    FPort.Write(FOptions.CancelCommand, kWriteLimit);
    FPort.Drain(kDrainLimit);
    FPort.Close();
}

}  // namespace hox::bridge
