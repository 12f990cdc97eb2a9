// What every hoxmonctl command shares: exit codes, the arguments behind the
// command's name, and the complaints on stderr. Single-threaded, as the tool is.
#pragma once

#include <string>
#include <vector>

namespace hox::ctl {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be read or written, or is damaged
constexpr int kExitUsage = 2;    // wrong arguments or an invalid value; nothing was changed

using TArgs = std::vector<std::string>;

// True when the arguments ask for help ("--help" or "-h" anywhere).
bool WantsHelp(const TArgs& args);

// Prints "hoxmonctl: PATH: WHAT" on stderr; returns kExitFailure.
int Complain(const std::string& path, const std::string& what);
// True when path names a file; otherwise complains that it is a directory or
// missing.
bool RequireFile(const std::string& path);
// Prints "hoxmonctl: WHAT" and where the command's help is on stderr; returns
// kExitUsage. command is the whole command, "settings set".
int UsageError(const std::string& what, const std::string& command);

}  // namespace hox::ctl
