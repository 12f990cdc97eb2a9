// "log summaries": checks the day indexes of a program directory's day files
// and rebuilds them. Takes the arguments behind its name and returns the
// exit code.
#pragma once

#include "command_line.h"

namespace hox::ctl {

int LogSummaries(const TArgs& args);

}  // namespace hox::ctl
