// Dates and times as the regional format writes them (regional.h). Pure
// functions, safe on any thread once the format is set.
#pragma once

#include <string_view>

namespace hox {

// The regional short date with an optional time, or a time alone (day 0).
// Accepts the date order and separators of Regional(); the year may have 2 or
// 4 digits; the time is h:n, h:n:s or h:n:s.z.
bool TryStrToDateTime(std::string_view text, double& out);

}  // namespace hox
