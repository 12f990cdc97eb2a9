// "config check" and "config set": hoxmondata.conf, the service's optional
// TOML file. Each takes the arguments behind its name and returns the exit
// code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int ConfigCheck(const TArgs& args);
int ConfigSet(const TArgs& args);

}  // namespace hox::ctl
