// Page templates: the "#[Monitor(<number>)<field>]#" placeholders of text
// pages, replaced by the current values of the named monitors. Pure functions
// over a monitor list; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hox {

class TMonitorList;

// The text with its first placeholder replaced, or nothing when there is none
// or it cannot be resolved (malformed, no such monitor, no rendering).
std::optional<std::string> ReplaceMonitorTag(std::string_view text, const TMonitorList& monitors);

// Applies ReplaceMonitorTag while the text holds "#[" and it succeeds: the
// placeholders are filled left to right, a rendered text holding a
// placeholder is filled in turn, and the first unresolvable placeholder ends
// the expansion with the text reached so far. Linear in the page size, unless
// rendered texts hold placeholders themselves; at most
// kMaxNestedPlaceholderSteps of those are expanded, so that a monitor whose
// name names itself cannot hold the request forever.
std::string ExpandMonitorTags(std::string_view text, const TMonitorList& monitors);

inline constexpr int kMaxNestedPlaceholderSteps = 1000;

}  // namespace hox
