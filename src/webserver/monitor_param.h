// The "Monitor" request parameter of ".hox" documents and history answers:
// one monitor number, or several joined by "-", turned into the monitors a
// request asks for. Pure function of its inputs; safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

class TMonitorList;

// One monitor a request asks for.
struct TSelectedMonitor {
    int32_t MIndex = 0;
    std::string Name;  // the monitor's, or "Unbekannt" for a number not in the list
};

// In request order; a number asked for twice is there twice.
using TMonitorSelection = std::vector<TSelectedMonitor>;

// Refills selection with one entry per requested number. Without "-" the
// whole text must be an integer; with "-" every part that is one counts and
// the others are skipped, so a negative number cannot be asked for. False
// when no number results, or when the text names more than
// kMaxSelectedMonitors numbers (the selection is then empty).
bool ParseMonitorParam(std::string_view text, TMonitorSelection& selection,
                       const TMonitorList& monitors);

// Each monitor costs memory and, in a graph, reads of its day files; a
// request asks for a handful.
inline constexpr int kMaxSelectedMonitors = 1000;

}  // namespace hox
