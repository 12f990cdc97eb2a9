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

#include "formats/datetime.h"
#include "graphics/canvas.h"
#include "graphs/curves.h"

namespace hox {

// What a graph shows besides its curves, and how it looks.
struct TGraphRequest {
    std::string ProgramDir;  // with its trailing "/": the day files are under it
    int Width = 0;           // of the picture, in pixels
    int Height = 0;
    TColor BackColor = clWhite;
    TDateTime Start = 0.0;  // both ends belong to the range
    TDateTime End = 0.0;
    // The position in the curve list of the curve whose Max tops the value
    // axis; any number outside the list (-1) leaves it to the first curve.
    int ScaleCurve = -1;
    bool Legend = false;  // a legend line below the time axis
};

// Draws the curves (in list order; must not be empty, else ERangeError) over
// request.Start .. request.End from the day files. The first curve gives the
// time labels, the unit and, unless ScaleCurve names another, the scale
// maximum. Sets every curve's ValueCount and changes nothing else in the list.
// The caller owns the bitmap. Throws on a day file that cannot be read, on a
// scale maximum of 0 with samples to draw ("Division by zero") and on a size
// the bitmap cannot take (ERangeError).
std::unique_ptr<TBitmap> GetGraphBitmap(const TGraphRequest& request, TCurveList& curves);

}  // namespace hox
