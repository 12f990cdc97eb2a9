// The serial-line settings of "settings.dat" as termios can drive them: the
// mapping of every enumeration value, and the reasons a setting cannot be used
// on this system. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "config/settings.h"
#include "os/serial.h"

namespace hox::bridge {

struct TSerialSetup {
    TSerialConfig Config;
    // Settings the line cannot be driven with; the link must not start.
    std::vector<std::string> Problems;
    // Settings that are used differently than an admin might expect.
    std::vector<std::string> Notes;
};

TSerialSetup SerialSetupOf(const TSettings& settings);

// One line for the log: "/dev/ttyUSB0, 19200 baud, 8N1, no flow control, DTR off, RTS off".
std::string DescribeSerialConfig(const TSerialConfig& config);

}  // namespace hox::bridge
