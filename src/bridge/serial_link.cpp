#include "bridge/serial_link.h"

#include "bridge/serial_settings.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace hox::bridge {

namespace {

constexpr size_t kReadChunk = 4096;
// How long a read waits before the link looks at the stop request again.
constexpr std::chrono::milliseconds kReadWait{200};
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
    : options_(std::move(options)), values_(values), log_(std::move(log)) {}

void TSerialLink::Report(const std::string& text) {
    if (!failing_ || reported_.insert(text).second) {
        log_(text);
    }
}

void TSerialLink::Failure(const std::string& text) {
    if (!failing_) {
        failing_ = true;
        reported_.clear();
    }
    Report(text);
}

void TSerialLink::Run(std::stop_token stop) {
    const std::string device = options_.Serial.Device;
    while (!stop.stop_requested()) {
        try {
            port_.Open(options_.Serial);
        } catch (const ESerialError& e) {
            Failure(std::string(e.what()) + "; trying again every " +
                    Seconds(options_.RetryInterval));
            SleepFor(stop, options_.RetryInterval);
            continue;
        }
        try {
            Report("opened " + DescribeSerialConfig(options_.Serial) + "; subscribing to " +
                   std::to_string(options_.SubscribedCount) + " monitors");
            port_.Write(options_.SubscribeCommand, kWriteLimit);
            const bool stopped = ReadFrames(stop);
            if (!stopped) {
                Failure("no frame from " + device + " for " + Seconds(options_.SilenceTimeout) +
                        ": reopening it and subscribing again");
            }
            CancelAndClose();
            if (stopped) {
                log_("cancelled the subscription and closed " + device);
            }
        } catch (const ESerialError& e) {
            port_.Close();
            Failure(std::string(e.what()) + "; reopening it");
            SleepFor(stop, options_.RetryInterval);
        }
    }
}

bool TSerialLink::ReadFrames(std::stop_token stop) {
    splitter_.Reset();
    receiving_ = false;
    auto lastFrame = Clock::now();
    while (!stop.stop_requested()) {
        const std::string bytes = port_.Read(kReadChunk, kReadWait);
        const auto now = Clock::now();
        splitter_.Feed(bytes, [&](std::string_view frame) {
            lastFrame = now;
            OnFrame(frame, now);
        });
        if (now - lastFrame >= options_.SilenceTimeout) {
            return false;
        }
    }
    return true;
}

void TSerialLink::OnFrame(std::string_view frame, Clock::time_point now) {
    if (!receiving_) {
        receiving_ = true;
        log_(std::string(failing_ ? "receiving frames again from " : "receiving frames from ") +
             options_.Serial.Device);
        failing_ = false;
        reported_.clear();
    }
    if (options_.LogFrames) {
        log_("frame " + Hex(frame));
    }
    const std::string_view kind = frame.substr(0, 2);
    if (kind == "MD") {
        values_.ApplyValueFrame(frame, now);
    } else if (kind == "IM") {
        log_("boiler message: " + Printable(frame.substr(4)));
    }
}

void TSerialLink::CancelAndClose() {
    port_.Write(options_.CancelCommand, kWriteLimit);
    port_.Drain(kDrainLimit);
    port_.Close();
}

}  // namespace hox::bridge
