// Page templates: the "#[Monitor" placeholders of text pages, replaced by live
// monitor values. Pure functions over a monitor list; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hox {

class TMonitorList;

// The text that replaces the first placeholder in text, or nothing when it
// cannot be resolved.
std::optional<std::string> ReplaceMonitorTag(std::string_view text, const TMonitorList& monitors);

// The text with its placeholders replaced by live values; an unresolvable
// placeholder ends the expansion.
std::string ExpandMonitorTags(std::string text, const TMonitorList& monitors);

}  // namespace hox
