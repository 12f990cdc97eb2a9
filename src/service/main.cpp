/*
 * Entry point of the service program. It reads the command-line switches and answers --help with a
 * usage text assembled from per-system pieces. Otherwise it builds the service module and hands it
 * to the service application, whose Run result becomes the exit code. Other outcomes have their
 * own exit codes: 2 for switches that cannot be read, 1 for any exception while setting up or
 * running, and 0 after printing help.
 */
#include "service/main.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "formats/regional.h"
#include "host/service_host.h"
#include "os/errors.h"
#include "service/service_module.h"

namespace {

// The --help text. Where the systems differ, each has its own lines here.
#ifdef _WIN32
constexpr const char* kSynopsis = R"(Usage: hoxmondata [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
       hoxmondata -install [-silent] [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
       hoxmondata -uninstall [-silent] [-name NAME]

Publishes the live values of a heating boiler through a built-in web server,
fetches them from the companion data service every ten seconds and logs them
per monitor and day. Runs as a Windows service, started by the service
control manager; log lines go to the event log.
)";
// This text is separate per system because the path separator shown in the help differs.
constexpr const char* kDirHelp =
    R"(  -dir PATH       program directory with settings.dat, monitorlist.json, www\ and
                  Log\ (default: the directory of the program file)
)";
// Windows installs through the service control manager, so this text has no -unitdir.
constexpr const char* kInstallHelp =
    R"(  -install        register the service HOXMonData[_NAME] with the service control
                  manager, its command line carrying -dir, -name and -comsvr
                  (when given); it starts after the bridge's service
                  HOXMonComSvr[_NAME] when that is installed (hoxmon-comsvr.exe)
  -uninstall      remove that service (give the same -name)
  -silent         no messages from -install and -uninstall
  --help          this text

Stop, pause (the web server stops listening) and continue (settings.dat,
monitorlist.json and hoxmondata.conf are read afresh) come from the service
control manager. hoxmondata.conf (TOML, optional) in the program directory
enables Prometheus metrics on /metrics ([metrics] enabled = true); this build
has no MQTT.
)";
#else
constexpr const char* kSynopsis = R"(Usage: hoxmondata [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
       hoxmondata -install [-silent] [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
                  [-unitdir PATH]
       hoxmondata -uninstall [-silent] [-name NAME] [-unitdir PATH]

Publishes the live values of a heating boiler through a built-in web server,
fetches them from the companion data service (hoxmon-comsvr) every ten seconds
and logs them per monitor and day. Runs in the foreground as a systemd
service; log lines go to standard error.
)";
constexpr const char* kDirHelp =
    R"(  -dir PATH       program directory with settings.dat, monitorlist.json, www/ and
                  Log/ (default: the directory of the program file)
)";
// The systemd variant adds -unitdir and the signals that control the running service.
constexpr const char* kInstallHelp =
    R"(  -install        write the systemd unit HOXMonData[_NAME].service, whose command
                  line carries -dir, -name and -comsvr (when given)
  -uninstall      remove that unit (give the same -name)
  -silent         no messages from -install and -uninstall
  -unitdir PATH   where the unit goes (default /etc/systemd/system)
  --help          this text

While it runs: SIGTERM or SIGINT stop, SIGUSR1 pauses (the web server stops
listening), SIGUSR2 continues, SIGHUP pauses and continues, so that
settings.dat, monitorlist.json and hoxmondata.conf are read afresh.

hoxmondata.conf (TOML, optional) in the program directory enables MQTT with
Home Assistant discovery ([mqtt] host = "...") and Prometheus metrics on
/metrics ([metrics] enabled = true); "hoxmonctl config set --help" lists its
keys.
)";
#endif

// The text starts with a newline, so a blank line follows the synopsis, which ends in one.
constexpr const char* kNameHelp = R"(
Switches begin with "-" or "/" and may be written in any letter case:
  -name NAME      instance name, for several instances side by side: the service
                  becomes HOXMonData_NAME, shown as HOX-Mon-Data(NAME); also
                  written -name:NAME or -nameNAME
)";
constexpr const char* kComSvrHelp = R"(  -comsvr HOST:PORT
                  where the data service answers (default 127.0.0.1:9997); an
                  IPv6 address goes in brackets: [::1]:9997
)";

std::string UsageText() {
    // The output order is synopsis, switch rules and -name, -dir, -comsvr, then install and
    // control.
    return std::string(kSynopsis) + kNameHelp + kDirHelp + kComSvrHelp + kInstallHelp;
}

}  // namespace

int RunService(const std::vector<std::string>& params) {
    hox::TServiceOptions options;
    try {
        // Both parsers run before --help is looked at, so a bad switch gives exit code 2 even when
        // --help is present.
        options = hox::ParseServiceOptions(params);
        hox::ParseModuleParams(options.ModuleParams, true);
    } catch (const hox::EError& e) {
        std::fprintf(stderr, "hoxmondata: %s (see --help)\n", e.what());
        // Exit code 2 marks unusable switches, kept apart from runtime failures.
        return 2;
    }
    if (options.Help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    try {
        // This runs first of the set-up steps, before any service object is built.
        hox::InitRegionalFormat();
        hox::TServiceModule module(options.ModuleParams);
        // The application is declared after module, so it is destroyed first and module outlives
        // every use through Run.
        hox::TServiceApplication application(std::move(options), hox::HOXMonDataServiceNames());
        return application.Run(module);
    } catch (const std::exception& e) {
        // Anything thrown by set-up or Run, not only hox::EError, ends here with exit code 1.
        std::fprintf(stderr, "hoxmondata: %s\n", e.what());
        return 1;
    }
}
