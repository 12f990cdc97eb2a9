// The program of hoxmondata: parses the command line, creates the service
// module and hands it to the service host, which installs, uninstalls or runs
// it. The entry points (main on Linux, wmain on Windows) call it on the main
// thread with the parameters in UTF-8.
#pragma once

#include <string>
#include <vector>

// Returns the process exit code.
int RunService(const std::vector<std::string>& params);
