#include "service/main.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/regional.h"
#include "platform/service_host.h"
#include "service/service_module.h"

int RunService(const std::vector<std::string>& params, const char* usage) {
    hox::TServiceOptions options;
    try {
        options = hox::ParseServiceOptions(params);
        hox::ParseModuleParams(options.ModuleParams, true);
    } catch (const hox::Error& e) {
        std::fprintf(stderr, "hoxmondata: %s (see --help)\n", e.what());
        return 2;
    }
    if (options.Help) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        hox::InitRegionalFormat();
        hox::TServiceModule module(options.ModuleParams);
        hox::TServiceApplication application(std::move(options));
        return application.Run(module);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hoxmondata: %s\n", e.what());
        return 1;
    }
}
