/*
 * Writes and reads the cursor as plain text: a header line, a url line, a start line, then one
 * monitor line per entry with its day, count and last value. Parse takes back what Text writes and
 * skips the url line. It rejects any other header, any unknown or malformed line, and a text
 * without a start line. ForwardFileStem gives each url a file name of its own.
 */
#include "integrations/forward_cursor.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "config/forward_conf.h"

namespace hox {

namespace {

constexpr const char* kHeader = "hoxmondata forward cursor 1";

}  // namespace

std::string TForwardCursor::Text(const std::string& url) const {
    std::string out = std::string(kHeader) + "\nurl " + ForwardTargetName(url) + "\nstart " +
                      std::to_string(StartDay) + "\n";
    char line[128];
    for (const auto& [mindex, c] : Monitors) {
        std::snprintf(line, sizeof line, "monitor %" PRId32 " %" PRId64 " %" PRId32 " %.17g\n",
                      mindex, c.Day, c.Count, c.Last);
        out += line;
    }
    return out;
}

std::optional<TForwardCursor> TForwardCursor::Parse(std::string_view text) {
    std::istringstream in{std::string(text)};
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return std::nullopt;
    }
    TForwardCursor cursor;
    bool started = false;
    while (std::getline(in, line)) {
        long long day = 0;
        int mindex = 0, count = 0;
        double last = 0;
        char end = 0;
        if (line.starts_with("url ")) {
            continue;
        }
        // The trailing %c matches only when text follows the number, which makes the count 2, so
        // "start 12x" is refused.
        if (std::sscanf(line.c_str(), "start %lld%c", &day, &end) == 1) {
            cursor.StartDay = day;
            started = true;
        } else if (std::sscanf(line.c_str(), "monitor %d %lld %d %lg%c", &mindex, &day, &count,
                               &last, &end) == 4 &&
                   count >= 0) {
            // A later line for the same monitor replaces the earlier one, and a negative count
            // rejects the whole text.
            cursor.Monitors[mindex] = {day, count, last};
        } else {
            return std::nullopt;
        }
    }
    if (!started) {
        return std::nullopt;
    }
    return cursor;
}

std::string ForwardFileStem(const std::string& base, const std::string& url) {
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a: stable across builds and systems
    for (unsigned char c : url) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    char hex[17];
    // Zero-padded to 16 hex digits, so every stem has the same length; hex has room for the
    // terminating zero.
    std::snprintf(hex, sizeof hex, "%016" PRIx64, hash);
    return base + "forward-" + hex;
}

}  // namespace hox
