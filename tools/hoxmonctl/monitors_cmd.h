// "monitors check": a monitorlist.json as the service would load it. Takes the
// arguments behind its name and returns the exit code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int MonitorsCheck(const TArgs& args);

}  // namespace hox::ctl
