// What every hoxmonctl command shares: exit codes, the arguments behind the
// command's name, and the complaints on stderr. Single-threaded, as the tool is.
#pragma once

#include <optional>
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
// The start of a command that reads one existing FILE: prints help when asked,
// complains about other arguments or a missing file. Returns the exit code when
// the command is done with that, nothing when it goes on with args[0].
std::optional<int> CheckOneFile(const TArgs& args, const char* help, const std::string& command);

}  // namespace hox::ctl
