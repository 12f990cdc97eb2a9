// The boiler's serial frames: the subscribe and cancel commands, the entries
// of value frames ("MD") and the message frames ("IM"), and what a frame does
// to a monitor list or a pair list. A frame is a byte string; every byte keeps
// its value, none is re-encoded. Functions of their arguments alone: safe on
// any thread for lists the caller owns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hox {
class TDataPairList;
class TMonitorList;
}  // namespace hox

namespace hox::bridge {

// Receives the text of a message frame as UTF-8; may be empty (no receiver).
using TOnTextMessage = std::function<void(const std::string& text)>;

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
// The subscribe command for the monitors marked Subscribed, in list order.
std::string SubscriptionOrder(const TMonitorList& monitors);

// The command that cancels the subscription.
std::string CancelCommand();

// A value frame sets the value of the monitors it names (the first of each
// number); a message frame goes to onMessage, its text from the "M" on. Other
// or broken frames change nothing.
void ApplyFrame(TMonitorList& monitors, std::string_view frame, const TOnTextMessage& onMessage);

// Sets the first pair of each entry's number in a value frame, or appends a
// new pair. Other frames are ignored.
void TakeValueFrame(TDataPairList& pairs, std::string_view frame);

}  // namespace hox::bridge
