/*
 * Maps the real value of a state unit to its German display text: the value is cut toward zero and
 * compared with fixed codes. IsStateUnit names exactly the units that StateText has a case for.
 */
#include "monitor/state_text.h"

#include <cmath>

namespace hox {

namespace {

std::optional<std::string> BufferPumpText(double product) {
    // Truncation is toward zero, so 2.9 gives code 2 ("Aus") and -0.4 gives -0, which compares
    // equal to 0.
    const double code = std::trunc(product);
    if (code == 0) {
        return "\u00DCber TmpLad";
    }
    if (code == 1) {
        return "Ein";
    }
    if (code == 2) {
        return "Aus";
    }
    if (code == 3) {
        return "RLM \u00F6ffnet";
    }
    if (code == 61) {
        return "auf Hand";
    }
    return std::nullopt;
}

}  // namespace

bool IsStateUnit(TUnit unit) {
    return unit == TUnit::BufferPump || unit == TUnit::Pump || unit == TUnit::Door;
}

std::optional<std::string> StateText(TUnit unit, double realValue) {
    switch (unit) {
        case TUnit::BufferPump:
            return BufferPumpText(realValue);
        case TUnit::Pump:
            return std::trunc(realValue) == 1 ? "Ein" : "Aus";
        case TUnit::Door:
            return std::trunc(realValue) == 1 ? "Geschlossen" : "Offen";
        default:
            return std::nullopt;
    }
}

}  // namespace hox
