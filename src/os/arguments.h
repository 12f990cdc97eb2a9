// The program's command-line arguments as UTF-8, the encoding every file name
// and text inside the system has. For main's thread.
#pragma once

#include <string>
#include <vector>

namespace hox {

// The arguments after the program's name: argv itself on POSIX; on Windows,
// where argv is in the ANSI code page and loses what it cannot hold, the
// wide command line converted.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace hox
