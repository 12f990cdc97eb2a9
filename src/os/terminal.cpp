/*
 * Reads one line with std::getline and drops a final "\r", so "\r\n" endings match "\n" ones.
 */
#include "os/terminal.h"

#include <iostream>

namespace hox {

std::optional<std::string> ReadInputLine() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace hox
