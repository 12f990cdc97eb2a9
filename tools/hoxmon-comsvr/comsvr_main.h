// The program hoxmon-comsvr behind its operating system's entry point (main,
// or wmain on Windows): the command line in UTF-8, without the program name.
// On the main thread, once.
#pragma once

#include <string>
#include <vector>

int RunComsvr(const std::vector<std::string>& params);
