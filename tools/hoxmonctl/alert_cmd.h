// "alert test": a test notification of one alert through every channel of
// a program directory's hoxmondata.conf. Takes the arguments behind its name
// and returns the exit code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int AlertTest(const TArgs& args);

}  // namespace hox::ctl
