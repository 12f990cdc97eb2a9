// The boiler's serial frames as the monitor and pair lists see them: the
// subscribe and cancel commands, value frames ("MD") and message frames ("IM").
// A frame is a byte string; every byte keeps its value, none is re-encoded.
#include "monitor/monitor_list.h"

#include <optional>

#include "platform/text.h"

namespace hox {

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

struct FrameEntry {
    int number;    // monitor number, 0..255
    double value;  // 0.0..6553.5 in steps of 0.1
    size_t next;   // position behind the entry
};

// Finds the next entry at or after start: byte 8, an unused byte, the monitor
// number, the value's high and low byte. The scan ends at the first byte 8
// that has fewer than four bytes behind it.
std::optional<FrameEntry> ReadFrameEntry(std::string_view bytes, size_t start) {
    const size_t p = bytes.find(kEntryMark, start);
    if (p == std::string_view::npos || bytes.size() - p < kEntrySize) {
        return std::nullopt;
    }
    return FrameEntry{ByteAt(bytes, p + 2),
                      (ByteAt(bytes, p + 3) * 256 + ByteAt(bytes, p + 4)) / 10.0, p + kEntrySize};
}

// Calls apply(number, value) for every entry of a value frame.
template <typename Apply>
void ForEachEntry(std::string_view bytes, Apply apply) {
    if (!HasValueEntries(bytes)) {
        return;
    }
    for (auto e = ReadFrameEntry(bytes, 4); e; e = ReadFrameEntry(bytes, e->next)) {
        apply(e->number, e->value);
    }
}

}  // namespace

std::string TMonitorList::GetOrderString() const {
    // Codes wider than a byte keep their low 8 bits, as on the serial line.
    std::string payload(1, '\x0A');
    for (const auto& m : FItems) {
        if (m->Subscribed()) {
            payload += kEntryMark;
            payload += '\0';
            payload += static_cast<char>(m->MIndex() & 0xFF);
        }
    }
    unsigned checksum = 0;
    for (char c : payload) {
        checksum += static_cast<uint8_t>(c);
    }
    std::string frame = "{MC";
    frame += static_cast<char>((3 * SubscribedCount() + 1) & 0xFF);
    frame += static_cast<char>(checksum & 0xFF);
    frame += payload;
    frame += '}';
    return frame;
}

std::string TMonitorList::GetCancelString() const {
    return std::string("{ME\0\0}", 6);
}

void TMonitorList::SetBytes(std::string_view Str) {
    if (IsFrameKind(Str, "IM")) {
        DoIMMessage(AnsiToUtf8(Str.substr(1)));
        return;
    }
    ForEachEntry(Str, [this](int number, double value) {
        if (TMonitor* m = MonitorByIndex(number)) {
            m->SetValue(value);
        }
    });
}

void TDataPairList::SetBytes(std::string_view Str) {
    ForEachEntry(Str, [this](int number, double value) {
        TDataPair* pair = PairOfIndex(number);
        if (pair == nullptr) {
            pair = Add(std::make_unique<TDataPair>());
            pair->SetMIndex(number);
        }
        pair->SetValue(value);
    });
}

}  // namespace hox
