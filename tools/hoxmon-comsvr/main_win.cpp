// The Windows entry of hoxmon-comsvr: the wide command line, passed on in UTF-8.
#include "comsvr_main.h"
#include "os/win32_util.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        params.push_back(hox::win32::Narrow(argv[i]));
    }
    return RunComsvr(params);
}
