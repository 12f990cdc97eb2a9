// The texts that stand for the value of a pump or a door ("Ein", "Offen"),
// as pages and integrations show them. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>

#include "monitor/monitor_list.h"

namespace hox {

// Whether a unit shows its value as a state text rather than a number.
bool IsStateUnit(TUnit unit);

// The state text for a real value (value × factor) of a state unit: the pump
// with states by its code, the pump as "Ein" or "Aus", the door as
// "Geschlossen" or "Offen" (UTF-8). Nothing for a code without a text and for
// other units.
std::optional<std::string> StateText(TUnit unit, double realValue);

}  // namespace hox
