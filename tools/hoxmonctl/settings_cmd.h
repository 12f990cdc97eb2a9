// "settings show" and "settings set": settings.dat as KEY=VALUE lines. Each
// takes the arguments behind its name and returns the exit code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int SettingsShow(const TArgs& args);
int SettingsSet(const TArgs& args);

}  // namespace hox::ctl
