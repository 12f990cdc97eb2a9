// Fuzz target for the boiler's frames. Any frame: the value entries it yields
// are in range and no more than its bytes can hold, the pair list and the
// monitor list take exactly the last value of each number, and a message
// frame reaches the message handler alone. Frames built from the input: a
// value frame decodes to the entries it was built from, and a subscribe
// command passes the frame splitter as one frame with its length and checksum.
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bridge/boiler_frames.h"
#include "bridge/frame_splitter.h"
#include "formats/text.h"
#include "fuzz/fuzz_check.h"
#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"

namespace {

using TEntries = std::vector<std::pair<int, double>>;

constexpr double kUnset = -1.0;

TEntries EntriesOf(std::string_view frame) {
    TEntries entries;
    hox::bridge::ForEachValueEntry(
        frame, [&](int number, double value) { entries.emplace_back(number, value); });
    return entries;
}

void CheckAnyFrame(std::string_view frame) {
    const TEntries entries = EntriesOf(frame);
    HOX_REQUIRE(entries.size() <= frame.size() / 5);
    std::map<int, double> last;
    for (const auto& [number, value] : entries) {
        HOX_REQUIRE(number >= 0 && number <= 255);
        const double tenths = value * 10;
        HOX_REQUIRE(tenths >= 0 && tenths <= 65535 && std::abs(tenths - std::round(tenths)) < 1e-6);
        last[number] = value;
    }
    if (!entries.empty()) {
        HOX_REQUIRE(frame.substr(0, 2) == "MD");
    }

    hox::TDataPairList pairs;
    hox::bridge::TakeValueFrame(pairs, frame);
    HOX_REQUIRE(pairs.Count() == static_cast<int>(last.size()));
    for (const auto& [number, value] : last) {
        const hox::TDataPair* pair = pairs.PairOfIndex(number);
        HOX_REQUIRE(pair != nullptr && pair->Value() == value);
    }

    hox::TMonitorList monitors;
    for (int number = 0; number < 256; number += 3) {
        hox::TMonitor* monitor = monitors.Add(std::make_unique<hox::TMonitor>());
        monitor->SetMIndex(number);
        monitor->SetValue(kUnset);
    }
    int messages = 0;
    hox::bridge::ApplyFrame(monitors, frame, [&](const std::string& message) {
        HOX_REQUIRE(message == hox::AnsiToUtf8(frame.substr(1)));
        ++messages;
    });
    HOX_REQUIRE(messages == (hox::bridge::IsMessageFrame(frame) ? 1 : 0));
    for (int i = 0; i < monitors.Count(); ++i) {
        const hox::TMonitor& monitor = *monitors.Items(i);
        const auto it = last.find(monitor.MIndex());
        HOX_REQUIRE(monitor.Value() == (it == last.end() ? kUnset : it->second));
    }
}

// Entries of four input bytes each (unused byte, number, value high, low).
void CheckValueFrame(std::string_view input) {
    const size_t count = std::min<size_t>(input.size() / 4, 255 / 5);
    std::string payload;
    TEntries built;
    for (size_t i = 0; i < count; ++i) {
        const std::string_view entry = input.substr(4 * i, 4);
        payload += '\x08';
        payload += entry;
        built.emplace_back(
            static_cast<uint8_t>(entry[1]),
            (static_cast<uint8_t>(entry[2]) * 256 + static_cast<uint8_t>(entry[3])) / 10.0);
    }
    std::string frame = "MD";
    frame += static_cast<char>(payload.size());
    frame += '\0';  // the checksum is not checked on reading
    frame += payload;
    HOX_REQUIRE(EntriesOf(frame) == built);
}

void CheckSubscribeCommand(std::string_view input) {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i + 1 < input.size() && numbers.size() < 84; i += 2) {
        numbers.push_back(static_cast<int16_t>(static_cast<uint8_t>(input[i]) << 8 |
                                               static_cast<uint8_t>(input[i + 1])));
    }
    const std::string command = hox::bridge::SubscribeCommand(numbers);
    std::vector<std::string> frames;
    hox::bridge::TFrameSplitter splitter;
    splitter.Feed(command, [&](std::string_view frame) { frames.emplace_back(frame); });
    HOX_REQUIRE(!splitter.HasPending());
    HOX_REQUIRE(frames.size() == 1 && "{" + frames[0] + "}" == command);
    const std::string& frame = frames[0];
    HOX_REQUIRE(frame.substr(0, 2) == "MC");
    HOX_REQUIRE(static_cast<uint8_t>(frame[2]) == 3 * numbers.size() + 1);
    unsigned checksum = 0;
    for (size_t i = 4; i < frame.size(); ++i) {
        checksum += static_cast<uint8_t>(frame[i]);
    }
    HOX_REQUIRE(static_cast<uint8_t>(frame[3]) == (checksum & 0xFF));
    for (size_t i = 0; i < numbers.size(); ++i) {
        HOX_REQUIRE(frame.substr(5 + 3 * i, 2) == std::string("\x08\0", 2));
        HOX_REQUIRE(static_cast<uint8_t>(frame[7 + 3 * i]) == (numbers[i] & 0xFF));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = hox::fuzz::AsText(data, size);
    CheckAnyFrame(input);
    CheckValueFrame(input);
    CheckSubscribeCommand(input);
    return 0;
}
