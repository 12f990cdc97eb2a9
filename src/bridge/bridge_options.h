// The command line of hoxmon-comsvr: the service host's switches (-dir,
// --help; on Windows also -install, -uninstall, -silent), the instance name
// (Windows), the bridge's own options, and its --help text. Plain values and
// pure functions, safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/service_host.h"

namespace hox::bridge {

struct TBridgeOptions {
    TServiceOptions Host;
    // Windows: the instance name of -name, for a bridge beside the hoxmondata
    // instance of the same name; empty when none was given.
    std::string Name;
    // The bridge's own parameters as given, without -name: what an installed
    // service's command line carries.
    std::vector<std::string> Params;
    // Where GET / is answered: a loopback address or 0.0.0.0 / ::.
    std::string ListenHost = "127.0.0.1";
    uint16_t ListenPort = 9997;
    bool Simulate = false;
    std::chrono::milliseconds MaxAge{120000};  // values older than this are left out
    std::chrono::milliseconds Silence{60000};  // no frame for this long: reopen
    std::chrono::milliseconds Retry{5000};     // between attempts to open the port
    uint32_t Seed = std::random_device{}();    // of the simulation
    double Speed = 1.0;                        // simulated seconds per real second
    std::string WriteMonitorlist;              // non-empty: write the demo list there
};

// Throws hox::EError, whose text names the mistake, for wrong usage: an
// unknown option, a value missing or out of range; on Linux -install,
// -uninstall and -name, which are for the Windows service.
TBridgeOptions ParseBridgeOptions(const std::vector<std::string>& params);

// "localhost", an address of 127.0.0.0/8 or ::1: only local clients reach it.
bool IsLoopbackHost(const std::string& host);

// The --help text.
const char* BridgeUsage();

}  // namespace hox::bridge
