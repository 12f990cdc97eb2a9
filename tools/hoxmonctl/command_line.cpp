/*
 * Helpers shared by the hoxmonctl commands: each prints on stderr or stdout and returns one of the
 * exit codes, so a command can return their result directly.
 */
#include "command_line.h"

#include <cstdio>

#include "os/stream.h"

namespace hox::ctl {

bool WantsHelp(const TArgs& args) {
    // Looks at every argument, so help wins wherever it stands, even behind a file name.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            return true;
        }
    }
    return false;
}

int Complain(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "hoxmonctl: %s: %s\n", path.c_str(), what.c_str());
    return kExitFailure;
}

bool RequireFile(const std::string& path) {
    if (FileExists(path)) {
        return true;
    }
    // Tells an existing directory apart from a missing path in the complaint.
    Complain(path, DirectoryExists(path) ? "is a directory" : "no such file");
    return false;
}

int UsageError(const std::string& what, const std::string& command) {
    std::fprintf(stderr, "hoxmonctl: %s\nRun \"hoxmonctl %s --help\" for help.\n", what.c_str(),
                 command.c_str());
    return kExitUsage;
}

std::optional<int> CheckOneFile(const TArgs& args, const char* help, const std::string& command) {
    if (WantsHelp(args)) {
        std::fputs(help, stdout);
        return kExitOk;
    }
    // Checked after help, so --help with extra arguments still prints help.
    if (args.size() != 1) {
        return UsageError(command + " takes exactly one FILE", command);
    }
    if (!RequireFile(args[0])) {
        return kExitFailure;
    }
    return std::nullopt;
}

}  // namespace hox::ctl
