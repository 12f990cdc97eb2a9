// The Windows entry of hoxmondata: the wide command line, passed on in UTF-8.
#include "platform/win32_util.h"
#include "service/main.h"

namespace {

constexpr const char* kUsage = R"(Usage: hoxmondata [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
       hoxmondata -install [-silent] [-name NAME] [-dir PATH] [-comsvr HOST:PORT]
       hoxmondata -uninstall [-silent] [-name NAME]

Publishes the live values of a heating boiler through a built-in web server,
fetches them from the companion data service every ten seconds and logs them
per monitor and day. Runs as a Windows service, started by the service
control manager; log lines go to the event log.

Switches begin with "-" or "/" and may be written in any letter case:
  -name NAME      instance name, for several instances side by side: the service
                  becomes HOXMonData_NAME, shown as HOX-Mon-Data(NAME); also
                  written -name:NAME or -nameNAME
  -dir PATH       program directory with settings.dat, monitorlist.json, www\ and
                  Log\ (default: the directory of the program file)
  -comsvr HOST:PORT
                  where the data service answers (default 127.0.0.1:9997); an
                  IPv6 address goes in brackets: [::1]:9997
  -install        register the service HOXMonData[_NAME] with the service control
                  manager, its command line carrying -dir, -name and -comsvr
                  (when given)
  -uninstall      remove that service (give the same -name)
  -silent         no messages from -install and -uninstall
  --help          this text

Stop, pause (the web server stops listening) and continue (settings.dat and
monitorlist.json are read afresh) come from the service control manager.
)";

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        params.push_back(hox::win32::Narrow(argv[i]));
    }
    return RunService(params, kUsage);
}
