// The commands of hoxmonctl. Each takes the arguments behind its name, prints
// its results on stdout and its complaints on stderr, and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace hox::ctl {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file could not be read or written, or is damaged
constexpr int kExitUsage = 2;    // wrong arguments or an invalid value; nothing was changed

using Args = std::vector<std::string>;

// True when the arguments ask for help ("--help" or "-h" anywhere).
bool WantsHelp(const Args& args);

// Prints "hoxmonctl: PATH: WHAT" on stderr; returns kExitFailure.
int Complain(const std::string& path, const std::string& what);
// True when path names a file; otherwise complains that it is a directory or
// missing.
bool RequireFile(const std::string& path);

int SettingsShow(const Args& args);
int SettingsSet(const Args& args);
int MonitorsCheck(const Args& args);
int LogDump(const Args& args);

}  // namespace hox::ctl
