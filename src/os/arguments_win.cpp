/*
 * Splits the wide command line, drops the program's name and narrows each argument to UTF-8. argc
 * and argv are used only when the wide line cannot be split.
 */
#include "os/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "os/win32_util.h"

namespace hox {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        args.push_back(win32::Narrow(wide[i]));
    }
    LocalFree(wide);
    return args;
}

}  // namespace hox
