// hoxmon-comsvr: the companion data service of hoxmondata. Owns the boiler's
// serial link (or simulates a boiler) and answers GET "/" with the latest
// values as the data-service document that the service polls. The service
// host runs it until SIGTERM or SIGINT, or on Windows as a service until the
// service control manager stops it.
#include "comsvr_main.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bridge/bridge_options.h"
#include "bridge/bridge_server.h"
#include "bridge/simulation.h"
#include "formats/regional.h"
#include "host/service_host.h"
#include "os/errors.h"

namespace {

constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int RunComsvr(const std::vector<std::string>& params) {
    using namespace hox;
    using namespace hox::bridge;
    TBridgeOptions options;
    try {
        options = ParseBridgeOptions(params);
    } catch (const EError& e) {
        std::fprintf(stderr, "hoxmon-comsvr: %s (see --help)\n", e.what());
        return kExitUsage;
    }
    if (options.Host.Help) {
        std::fputs(BridgeUsage(), stdout);
        return 0;
    }
    InitRegionalFormat();
    if (!options.WriteMonitorlist.empty()) {
        try {
            WriteDemoMonitorlist(options.WriteMonitorlist);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "hoxmon-comsvr: %s\n", e.what());
            return kExitStartFailed;
        }
    }
    // The host ends the program with status 1 as well when the start fails.
    TBridgeServer server(options);
    try {
        TServiceApplication application(options.Host, BridgeServiceNames());
        return application.Run(server);
    } catch (const std::exception& e) {
        BridgeLog("cannot start: " + std::string(e.what()));
        return kExitStartFailed;
    }
}
