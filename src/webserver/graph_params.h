// The text syntaxes of the graph request parameters: colours, the start and end
// of the time range, and Booleans (integers and decimal numbers are the
// regional TryStrToInt and TryStrToFloat). Pure functions of their text and the
// clock; safe on any thread. On failure the out value is left unchanged.
#pragma once

#include <string_view>

#include "formats/datetime.h"
#include "graphics/canvas.h"

namespace hox {

// One of the 52 colour names in any ASCII letter case, or a number in the
// integer syntax taken as the 32-bit colour value unchanged.
bool ParseColorParam(std::string_view text, TColor& color);

// Empty: today 00:00:00 (Start) or today 23:59:59 (End). "+N" and "-N": now
// plus or minus N steps of six seconds (now itself when N is no integer).
// Keywords now, yesterday, week, lastweek, month, lastmonth in any case.
// Anything else goes through the regional date and time conversion, which is
// the only way to fail.
bool ParseStartParam(std::string_view text, TDateTime& start, const TClock& clock = Now);
bool ParseEndParam(std::string_view text, TDateTime& end, const TClock& clock = Now);

// Boolean syntax: a decimal number (0 is false, any other true), else "True"
// or "False" in any letter case.
bool TryStrToBool(std::string_view text, bool& value);

}  // namespace hox
