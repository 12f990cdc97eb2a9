// The "Monitor" request parameter of ".hox" documents: one monitor number, or
// several joined by "-", turned into the curves of a graph or the elements of
// a values answer. Pure function of its inputs; safe on any thread.
#pragma once

#include <string_view>

namespace hox {

class TCurveList;
class TMonitorList;

// Refills graphs with one curve per requested number, in request order, named
// after the monitor of that number or "Unbekannt". Without "-" the whole text
// must be an integer; with "-" every part that is one counts and the others
// are skipped, so a negative number cannot be asked for. False when no curve
// results, or when the text names more than kMaxMonitorParamCurves numbers
// (the list is then empty).
bool ParseMonitorParam(std::string_view text, TCurveList& graphs, const TMonitorList& monitors);

// Each curve costs memory and, in a graph, reads of its day files; a request
// asks for a handful.
inline constexpr int kMaxMonitorParamCurves = 1000;

}  // namespace hox
