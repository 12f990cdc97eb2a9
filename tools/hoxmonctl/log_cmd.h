// "log dump": monitor day files as CSV. Takes the arguments behind its name and
// returns the exit code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int LogDump(const TArgs& args);

}  // namespace hox::ctl
