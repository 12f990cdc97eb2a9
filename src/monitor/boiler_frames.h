// The boiler's serial frames: the subscribe and cancel commands, the entries
// of value frames ("MD") and the message frames ("IM"). A frame is a byte
// string; every byte keeps its value, none is re-encoded. Pure functions, safe
// on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

// A message frame: "IM" and the message's Windows-1252 text behind the "I".
bool IsMessageFrame(std::string_view frame);

// Calls apply(number, value) for every entry of a value frame, in frame order;
// other and broken frames call nothing. Numbers are 0..255, values 0.0 to
// 6553.5 in steps of 0.1.
void ForEachValueEntry(std::string_view frame,
                       const std::function<void(int number, double value)>& apply);

// The subscribe command for these monitor numbers, in this order; numbers
// wider than a byte keep their low 8 bits.
std::string SubscribeCommand(const std::vector<int32_t>& numbers);

// The command that cancels the subscription.
std::string CancelCommand();

}  // namespace hox
