#include "bridge/boiler_frames.h"

#include <memory>
#include <optional>

#include "formats/text.h"
#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"

namespace hox::bridge {

namespace {

constexpr char kEntryMark = 8;  // first byte of every value entry and subscription
constexpr size_t kEntrySize = 5;

uint8_t ByteAt(std::string_view bytes, size_t i) {
    return static_cast<uint8_t>(bytes[i]);
}

bool IsFrameKind(std::string_view bytes, std::string_view kind) {
    return bytes.size() >= 2 && bytes.substr(0, 2) == kind;
}

// A value frame is decoded only when its length byte promises one whole entry.
bool HasValueEntries(std::string_view bytes) {
    return IsFrameKind(bytes, "MD") && bytes.size() > 2 && ByteAt(bytes, 2) >= kEntrySize;
}

struct TFrameEntry {
    int number;    // monitor number, 0..255
    double value;  // 0.0..6553.5 in steps of 0.1
    size_t next;   // position behind the entry
};

// Finds the next entry at or after start: byte 8, an unused byte, the monitor
// number, the value's high and low byte. The scan ends at the first byte 8
// that has fewer than four bytes behind it.
std::optional<TFrameEntry> ReadFrameEntry(std::string_view bytes, size_t start) {
    const size_t p = bytes.find(kEntryMark, start);
    if (p == std::string_view::npos || bytes.size() - p < kEntrySize) {
        return std::nullopt;
    }
    return TFrameEntry{ByteAt(bytes, p + 2),
                       (ByteAt(bytes, p + 3) * 256 + ByteAt(bytes, p + 4)) / 10.0, p + kEntrySize};
}

}  // namespace

bool IsMessageFrame(std::string_view frame) {
    return IsFrameKind(frame, "IM");
}

void ForEachValueEntry(std::string_view frame,
                       const std::function<void(int number, double value)>& apply) {
    if (!HasValueEntries(frame)) {
        return;
    }
    for (auto e = ReadFrameEntry(frame, 4); e; e = ReadFrameEntry(frame, e->next)) {
        apply(e->number, e->value);
    }
}

std::string SubscribeCommand(const std::vector<int32_t>& numbers) {
    // Codes wider than a byte keep their low 8 bits, as on the serial line.
    std::string payload(1, '\x0A');
    for (int32_t number : numbers) {
        payload += kEntryMark;
        payload += '\0';
        payload += static_cast<char>(number & 0xFF);
    }
    unsigned checksum = 0;
    for (char c : payload) {
        checksum += static_cast<uint8_t>(c);
    }
    std::string frame = "{MC";
    frame += static_cast<char>((3 * numbers.size() + 1) & 0xFF);
    frame += static_cast<char>(checksum & 0xFF);
    frame += payload;
    frame += '}';
    return frame;
}

std::string CancelCommand() {
    return std::string("{ME\0\0}", 6);
}

std::string SubscriptionOrder(const TMonitorList& monitors) {
    std::vector<int32_t> numbers;
    for (int i = 0; i < monitors.Count(); ++i) {
        if (monitors.Items(i)->Subscribed()) {
            numbers.push_back(monitors.Items(i)->MIndex());
        }
    }
    return SubscribeCommand(numbers);
}

void ApplyFrame(TMonitorList& monitors, std::string_view frame, const TOnTextMessage& onMessage) {
    if (IsMessageFrame(frame)) {
        if (onMessage) {
            onMessage(AnsiToUtf8(frame.substr(1)));
        }
        return;
    }
    ForEachValueEntry(frame, [&monitors](int number, double value) {
        if (TMonitor* m = monitors.MonitorByIndex(number)) {
            m->SetValue(value);
        }
    });
}

void TakeValueFrame(TDataPairList& pairs, std::string_view frame) {
    ForEachValueEntry(frame, [&pairs](int number, double value) {
        TDataPair* pair = pairs.PairOfIndex(number);
        if (pair == nullptr) {
            pair = pairs.Add(std::make_unique<TDataPair>());
            pair->SetMIndex(number);
        }
        pair->SetValue(value);
    });
}

}  // namespace hox::bridge
