// How far a forwarding target has acknowledged the day files: per monitor a
// day, the count of that day's records taken, and the time stamp of the last
// of them, so that a day file rewritten meanwhile is noticed and sent again
// from its start. Kept as a small text file in the program directory,
// replaced whole; derived data: a lost or damaged one costs duplicates, never
// a gap. Plain value type; one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "formats/datetime.h"

namespace hox {

struct TMonitorCursor {
    int64_t Day = 0;     // day number of the date type
    int32_t Count = 0;   // records of that day's file acknowledged, from its start
    TDateTime Last = 0;  // the time stamp of the last of them; 0 with Count 0
    bool operator==(const TMonitorCursor&) const = default;
};

struct TForwardCursor {
    // Monitors without an entry begin with the day files of this day.
    int64_t StartDay = 0;
    std::map<int32_t, TMonitorCursor> Monitors;

    // The file's text, naming the target's URL (without its query) for the
    // owner who looks at it.
    std::string Text(const std::string& url) const;
    // Nothing for a text that is no cursor.
    static std::optional<TForwardCursor> Parse(std::string_view text);
};

// The cursor file of a target under the program directory base:
// "forward-" + 16 hex digits of a hash of the URL + ".cursor". The file a
// target sets refused samples aside in takes the ending ".rejected".
std::string ForwardFileStem(const std::string& base, const std::string& url);

}  // namespace hox
