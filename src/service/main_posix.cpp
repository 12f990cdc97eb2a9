// The Linux entry of hoxmondata.
#include "service/main.h"

namespace {

constexpr const char* kUsage = R"(Usage: hoxmondata [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
       hoxmondata -install [-silent] [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
                  [-unitdir PATH]
       hoxmondata -uninstall [-silent] [-name NAME] [-unitdir PATH]

Publishes the live values of a heating boiler through a built-in web server,
fetches them from the companion data service (hoxmon-comsvr) every ten seconds
and logs them per monitor and day. Runs in the foreground as a systemd
service; log lines go to standard error.

Switches begin with "-" or "/" and may be written in any letter case:
  -name NAME      instance name, for several instances side by side: the service
                  becomes HOXMonData_NAME, shown as HOX-Mon-Data(NAME); also
                  written -name:NAME or -nameNAME
  -dir PATH       program directory with settings.dat, monitorlist.json, www/ and
                  Log/ (default: the directory of the program file)
  -comsvr HOST:PORT
                  where the data service answers (default 127.0.0.1:9997); an
                  IPv6 address goes in brackets: [::1]:9997
  -install        write the systemd unit HOXMonData[_NAME].service, whose command
                  line carries -dir, -name and -comsvr (when given)
  -uninstall      remove that unit (give the same -name)
  -silent         no messages from -install and -uninstall
  -unitdir PATH   where the unit goes (default /etc/systemd/system)
  --help          this text

While it runs: SIGTERM or SIGINT stop, SIGUSR1 pauses (the web server stops
listening), SIGUSR2 continues, SIGHUP pauses and continues, so that
settings.dat and monitorlist.json are read afresh.
)";

}  // namespace

int main(int argc, char** argv) {
    return RunService(std::vector<std::string>(argv + 1, argv + argc), kUsage);
}
