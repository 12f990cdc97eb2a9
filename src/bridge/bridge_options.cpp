/*
 * Parses the command line of the companion data service into TBridgeOptions and holds its --help
 * text. ParseServiceOptions reads the service options first. On Windows -name is then taken out of
 * the remaining arguments; on other systems -install and -uninstall are refused. The loop then
 * reads the remaining arguments as option and value pairs, and --simulate is the only option
 * without a value. Each bad argument throws EError with a text that names it.
 */
#include "bridge/bridge_options.h"

#include <string>

#include "formats/regional.h"
#include "http/http_address.h"
#include "os/errors.h"

namespace hox::bridge {

namespace {

// The --help text. Where the systems differ, each has its own lines here.
#ifdef _WIN32
constexpr const char* kSynopsis =
    R"(Usage: hoxmon-comsvr [-name NAME] [-dir PATH] [--listen ADDR:PORT] [--simulate] [OPTIONS]
       hoxmon-comsvr -install [-silent] [-name NAME] [-dir PATH] [OPTIONS]
       hoxmon-comsvr -uninstall [-silent] [-name NAME]
       hoxmon-comsvr --write-monitorlist FILE

The companion data service of hoxmondata. Opens the boiler's COM port named
by Comport in settings.dat, subscribes to every monitor of monitorlist.json and
answers GET / with the latest values as {"Data":[{"Index":..,"Wert":..},...]},
the document hoxmondata fetches every ten seconds. Runs as a Windows service,
started by the service control manager; log lines go to the event log.

)";
// These Windows lines form the end of the help text.
constexpr const char* kSystemHelp =
    R"(  -name NAME           instance name, beside the hoxmondata instance of the
                       same name: the service becomes HOXMonComSvr_NAME
  -install             register the service HOXMonComSvr[_NAME] with the
                       service control manager, started with Windows; its
                       command line carries -dir, -name and the options above.
                       The service HOXMonData[_NAME] of hoxmondata, when it is
                       installed (before or after), starts after it.
  -uninstall           remove that service (give the same -name)
  -silent              no messages from -install and -uninstall

The serial line follows settings.dat: Baudrate br110 to br256000 (the driver
refuses what the adapter cannot do; brCustom names no rate), Databits, Parity
(none, odd, even, mark, space; ParityCheck drops bytes that fail it), Stopbits
1, 1.5 or 2, FlowControl fcHardware (RTS/CTS), fcSoftware (XON/XOFF both ways
with XonChar and XoffChar), fcNone, or fcCustom (XonXoffIn and XonXoffOut
decide), and the levels of DTR and RTS. Comport is a port name such as COM3
(COM10 and up are opened as \\.\COM10; that form works too). A port that is
missing, in use or unplugged is tried again every --retry seconds; GET / is
answered meanwhile, without fresh values. ComLog logs every frame received.

The service control manager stops it; the boiler gets the cancel command first.
Exit status: 0 stopped, 1 could not start, 2 wrong usage.
)";
#else
// This synopsis has no -install, -uninstall or -name, because outside Windows the unit file starts
// the service.
constexpr const char* kSynopsis =
    R"(Usage: hoxmon-comsvr [-dir PATH] [--listen ADDR:PORT] [--simulate] [OPTIONS]
       hoxmon-comsvr --write-monitorlist FILE

The companion data service of hoxmondata. Opens the boiler's serial port named
by Comport in settings.dat, subscribes to every monitor of monitorlist.json and
answers GET / with the latest values as {"Data":[{"Index":..,"Wert":..},...]},
the document hoxmondata fetches every ten seconds. Runs in the foreground as a
systemd service; log lines go to standard error.

)";
constexpr const char* kSystemHelp = R"(
The serial line follows settings.dat: Baudrate br110 to br115200 (br14400,
br56000, br128000, br256000 and brCustom cannot be set on Linux), Databits,
Parity (none, odd, even, mark, space; ParityCheck drops bytes that fail it),
Stopbits 1 or 2 (not 1.5), FlowControl fcHardware (RTS/CTS), fcSoftware
(XON/XOFF both ways with XonChar and XoffChar), fcNone, or fcCustom (XonXoffIn
and XonXoffOut decide), and the levels of DTR and RTS. Comport is a device path
such as /dev/ttyUSB0; Windows names like COM3 mean nothing here. ComLog logs
every frame received.

SIGTERM or SIGINT stop it; the boiler gets the cancel command first.
Exit status: 0 stopped by a signal, 1 could not start, 2 wrong usage.
)";
#endif

// This part is shared by every system and stands between the synopsis and the system's own lines.
constexpr const char* kOptionsHelp = R"(Options:
  -dir PATH            program directory with settings.dat and monitorlist.json
                       (default: the directory of the program file)
  --listen ADDR:PORT   where to answer (default 127.0.0.1:9997). ADDR is a
                       loopback address (127.0.0.1, ::1, localhost), which
                       answers local clients only, or 0.0.0.0 or [::] for
                       every client. PORT 0 picks a free port (see the log).
  --simulate           no serial port: a simulated wood boiler gives plausible
                       values for every monitor of monitorlist.json, or for 12
                       demo monitors when it lists none. ServiceComSimulation
                       in settings.dat does the same.
  --max-age SECONDS    values not renewed for this long are left out (default 120)
  --silence SECONDS    reopen the port and subscribe again when no frame came
                       for this long (default 60)
  --retry SECONDS      pause between attempts to open the port (default 5)
  --seed N             seed of the simulation (default: random)
  --speed F            simulated seconds per real second (default 1)
  --write-monitorlist FILE
                       write the 12 demo monitors as a monitorlist.json and exit
  --help               this text
)";

// Built once at startup in this order: synopsis, options, system lines. The pointer BridgeUsage
// returns stays valid for the program's lifetime.
const std::string kUsage = std::string(kSynopsis) + kOptionsHelp + kSystemHelp;

bool IsAnyHost(const std::string& host) {
    // Only these exact spellings count; ParseListen has already removed the brackets from "[::]".
    return host == "0.0.0.0" || host == "::";
}

// "ADDR:PORT" or "[ADDR]:PORT".
void ParseListen(const std::string& text, TBridgeOptions& options) {
    // Splitting at the last colon keeps the colons of an IPv6 host: "[::1]:9997" gives host "::1"
    // and port 9997.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw EError("--listen wants ADDR:PORT, not \"" + text + "\"");
    }
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    // Port 0 is accepted on purpose, and the help text says it picks a free port.
    if (!TryStrToInt(text.substr(colon + 1), port) || port < 0 || port > 65535) {
        throw EError("invalid port in --listen \"" + text + "\"");
    }
    // Any host that is neither loopback nor a wildcard, such as a LAN address, is refused.
    if (!IsLoopbackHost(host) && !IsAnyHost(host)) {
        throw EError("--listen \"" + text +
                     "\": ADDR must be a loopback address (127.0.0.1, ::1, localhost) or "
                     "0.0.0.0 or [::] for every address");
    }
    options.ListenHost = host;
    options.ListenPort = static_cast<uint16_t>(port);
}

std::chrono::milliseconds ParseSeconds(const std::string& name, const std::string& text) {
    double seconds = 0.0;
    // The range is 0.1 to 86400 seconds. The negated comparison also rejects NaN, which fails
    // every comparison.
    if (!TryStrToFloat(text, seconds, '.') || !(seconds >= 0.1) || seconds > 86400.0) {
        throw EError("invalid number of seconds for " + name + ": \"" + text + "\"");
    }
    // The cast cuts off below a millisecond: 2.5 gives 2500 ms and 0.1 gives 100 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
}

}  // namespace

TBridgeOptions ParseBridgeOptions(const std::vector<std::string>& params) {
    TBridgeOptions options;
    options.Host = ParseServiceOptions(params);
    // Only the arguments that ParseServiceOptions leaves in ModuleParams are parsed here.
    std::vector<std::string> args = options.Host.ModuleParams;
#ifdef _WIN32
    size_t at = 0;
    size_t consumed = 0;
    // at and consumed give the position and the number of arguments the switch took. Those exact
    // arguments are erased, so the loop below never sees -name or its value.
    if (FindCmdLineSwitch(args, "name", options.Name, &at, &consumed)) {
        if (!IsValidUnitName(options.Name) || options.Name.empty()) {
            throw EError("-name \"" + options.Name +
                         "\": an instance name may hold only letters, digits and _ . : -");
        }
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(at),
                   args.begin() + static_cast<std::ptrdiff_t>(at + consumed));
    }
#else
    // Outside Windows the service is never registered from its own command line.
    if (options.Host.Install || options.Host.Uninstall) {
        throw EError(
            "hoxmon-comsvr is not installed with -install: use the unit "
            "packaging/hoxmon-comsvr.service");
    }
#endif
    // Params holds the arguments as they were before value parsing; on Windows -name has already
    // been removed.
    options.Params = args;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--simulate") {
            options.Simulate = true;
            continue;
        }
        // A last argument without a value is reported by its form: "--listen" at the end gives
        // "--listen needs a value", and "-x" gives "unknown parameter".
        if (i + 1 >= args.size()) {
            throw EError(arg.rfind("--", 0) == 0 ? arg + " needs a value"
                                                 : "unknown parameter \"" + arg + "\"");
        }
        // Advancing i here keeps the value from being read as an option in the next round.
        const std::string& value = args[++i];
        int number = 0;
        // A repeated option is allowed; its later value overwrites the earlier one.
        if (arg == "--listen") {
            ParseListen(value, options);
        } else if (arg == "--max-age") {
            options.MaxAge = ParseSeconds(arg, value);
        } else if (arg == "--silence") {
            options.Silence = ParseSeconds(arg, value);
        } else if (arg == "--retry") {
            options.Retry = ParseSeconds(arg, value);
        } else if (arg == "--seed") {
            if (!TryStrToInt(value, number)) {
                throw EError("invalid seed \"" + value + "\"");
            }
            // A negative seed wraps around: -1 becomes 4294967295.
            options.Seed = static_cast<uint32_t>(number);
        } else if (arg == "--speed") {
            // The speed must be above 0 and at most 10000; the negated test also rejects NaN.
            if (!TryStrToFloat(value, options.Speed, '.') || !(options.Speed > 0.0) ||
                options.Speed > 10000.0) {
                throw EError("invalid speed \"" + value + "\"");
            }
        } else if (arg == "--write-monitorlist") {
            options.WriteMonitorlist = value;
        } else {
            throw EError("unknown parameter \"" + arg + "\"");
        }
    }
    return options;
}

bool IsLoopbackHost(const std::string& host) {
    // Only the name "localhost" is allowed; every other host must be a literal loopback address.
    return host == "localhost" || IsLoopbackAddress(host);
}

const char* BridgeUsage() {
    return kUsage.c_str();
}

}  // namespace hox::bridge
