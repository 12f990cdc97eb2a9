// The environment that gives the service a German regional format (decimal
// comma): de_DE.UTF-8 compiled with localedef into a directory of the test's
// own (LOCPATH), so no system locale needs to be installed. Header only.
#pragma once

#include <string>
#include <vector>

#include "e2e/service_fixture.h"

namespace hox::e2e {

// The "NAME=value" entries for a service started on a comma system; compiles
// the locale on first use (a few seconds). Empty when localedef failed.
inline std::vector<std::string> CommaSystemEnvironment() {
    static test::TempDir dir;
    static std::vector<std::string> env = [] {
        TProgramResult r = RunProgram(
            {"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", dir.Path() + "/de_DE.UTF-8"});
        if (r.ExitCode != 0) {
            ADD_FAILURE() << "localedef failed (Debian's locales package):\n" << r.Stderr;
            return std::vector<std::string>{};
        }
        return std::vector<std::string>{"LOCPATH=" + dir.Path(), "LC_ALL=de_DE.UTF-8"};
    }();
    return env;
}

// A point system, whatever the test's own environment says.
inline std::vector<std::string> PointSystemEnvironment() {
    return {"LC_ALL=C"};
}

}  // namespace hox::e2e
