// History graphs: the curves a request asks for (curves.h), their samples from
// the day files (samples.h) and the rendering here.
//
// Graph rendering: history curves of logged monitor values, read from their
// day files, drawn into a new bitmap with value axis, time axis, dotted grid
// and an optional legend. Runs on the caller's thread; any number of calls may
// run at once, also while the logging thread rewrites the same day files.
#pragma once

#include <memory>
#include <string>

#include "graphs/curves.h"
#include "platform/canvas.h"
#include "platform/datetime.h"

namespace hox {

// Draws the curves of monitorGraphList (in list order; must not be empty, else
// ERangeError) over start .. end, both included, from the day files under
// path (the program directory with its trailing "/"). The first curve gives
// the time labels, the unit and, unless yIndex names a curve, the scale
// maximum. Sets every curve's ValueCount and changes nothing else in the list.
// The caller owns the bitmap. Throws on a day file that cannot be read, on a
// scale maximum of 0 with samples to draw ("Division by zero") and on a size
// the bitmap cannot take (ERangeError).
std::unique_ptr<TBitmap> GetGraphBitmap(const std::string& path, int width, int height,
                                        TColor backColor, TCurveList& monitorGraphList,
                                        TDateTime start, TDateTime end, int yIndex, bool legend);

}  // namespace hox
