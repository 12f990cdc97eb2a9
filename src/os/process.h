// Child processes with captured output (the PHP pages). Each call starts and
// reaps its own child; safe on any thread, several calls at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace hox {

struct TCommandLimits {
    // A child still running after this is killed; what it wrote until then
    // is kept.
    std::chrono::milliseconds TimeLimit{30000};
    // Standard output kept; a child that writes more is killed.
    size_t MaxOutputBytes = 16 * 1024 * 1024;
    // Error output kept; the rest is read and dropped, so a chatty child
    // never blocks on a full pipe.
    size_t MaxErrorBytes = 64 * 1024;
};

struct TCommandResult {
    std::string Output;       // standard output, bytes as written
    std::string ErrorOutput;  // error output, up to MaxErrorBytes
    bool TimedOut = false;    // killed at the time limit
    bool OutputCut = false;   // killed for writing more than MaxOutputBytes
    // The exit code, or 128 + the signal that ended the child (Linux); a child
    // killed at a limit on Windows reports 1.
    int ExitStatus = 0;
};

// Runs args[0] (a path; PATH is not searched) with args as its argument
// vector and no shell (Windows: a command line quoted for the C runtime's
// parser), in the directory workDir, with standard input /dev/null (NUL) and
// both outputs read at the same time until the child has ended. The child
// inherits no descriptor or handle of this process besides its three
// standard ones. Returns false, leaving result alone, when the child could
// not be started (no such file, not executable, no such workDir); true
// whatever its exit status otherwise.
bool RunCommandLine(const std::vector<std::string>& args, const std::string& workDir,
                    TCommandResult& result, const TCommandLimits& limits = {});

}  // namespace hox
