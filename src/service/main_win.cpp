// The Windows entry of hoxmondata: the wide command line, passed on in UTF-8.
#include "os/win32_util.h"
#include "service/main.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        params.push_back(hox::win32::Narrow(argv[i]));
    }
    return RunService(params);
}
