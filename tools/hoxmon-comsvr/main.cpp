// hoxmon-comsvr: the companion data service of hoxmondata. Owns the boiler's
// serial link (or simulates a boiler) and answers GET "/" with the latest
// values as the data-service document that the service polls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/current_values.h"
#include "bridge/serial_link.h"
#include "bridge/serial_settings.h"
#include "bridge/simulation.h"
#include "bridge/subscription.h"
#include "config/settings.h"
#include "monitor/monitor_list.h"
#include "platform/errors.h"
#include "platform/http_client.h"
#include "platform/http_server.h"
#include "platform/regional.h"
#include "platform/service_host.h"
#include "platform/thread.h"

namespace {

using namespace hox;
using namespace hox::bridge;

// Printed by --help; the defaults it names match the initializers of TOptions, and the exit
// statuses match the constants below.
constexpr const char* kUsage =
    R"(Usage: hoxmon-comsvr [-dir PATH] [--listen ADDR:PORT] [--simulate] [OPTIONS]
       hoxmon-comsvr --write-monitorlist FILE

The companion data service of hoxmondata. Opens the boiler's serial port named
by Comport in settings.dat, subscribes to every monitor of monitorlist.json and
answers GET / with the latest values as {"Data":[{"Index":..,"Wert":..},...]},
the document hoxmondata fetches every ten seconds. Runs in the foreground as a
systemd service; log lines go to standard error.

Options:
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

// Exit codes of main; 0 is returned after a signal, after --help or after writing the monitor
// list.
constexpr int kExitStartFailed = 1;
constexpr int kExitUsage = 2;

// Command-line settings, filled by ParseOptions; durations are held in milliseconds, so 120000 is
// the 120 s default of --max-age.
struct TOptions {
    TServiceOptions Host;
    std::string ListenHost = "127.0.0.1";
    uint16_t ListenPort = 9997;
    bool Simulate = false;
    std::chrono::milliseconds MaxAge{120000};
    std::chrono::milliseconds Silence{60000};
    std::chrono::milliseconds Retry{5000};
    // Drawn anew for each TOptions built, so runs without --seed simulate differently.
    uint32_t Seed = std::random_device{}();
    double Speed = 1.0;
    std::string WriteMonitorlist;
};

// "localhost", an address of 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const std::string& host) {
    // Only the exact name localhost counts; other names are not resolved, so they fail both parses
    // and give false.
    if (host == "localhost") {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Literal text only: ParseListen has already removed the brackets, so [::] arrives here as ::.
bool IsAnyHost(const std::string& host) {
    return host == "0.0.0.0" || host == "::";
}

// "ADDR:PORT" or "[ADDR]:PORT".
void ParseListen(const std::string& text, TOptions& options) {
    // The last colon separates the port, so colons inside an IPv6 address stay in the host:
    // [::1]:9997 gives host [::1] and port 9997.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw EError("--listen wants ADDR:PORT, not \"" + text + "\"");
    }
    std::string host = text.substr(0, colon);
    // Strips the brackets: [::1] becomes ::1, which IsLoopbackHost then accepts.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    int port = 0;
    // Port 0 passes and lets the server pick a free port, which StartServer logs through Port().
    if (!TryStrToInt(text.substr(colon + 1), port) || port < 0 || port > 65535) {
        throw EError("invalid port in --listen \"" + text + "\"");
    }
    // Any other address, a host name other than localhost included, is refused before the options
    // are changed.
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
    // The negated comparison also rejects NaN; accepted values run from 0.1 to 86400 seconds, one
    // day.
    if (!TryStrToFloat(text, seconds, '.') || !(seconds >= 0.1) || seconds > 86400.0) {
        throw EError("invalid number of seconds for " + name + ": \"" + text + "\"");
    }
    // Truncates to whole milliseconds: 2.5 gives 2500 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
}

TOptions ParseOptions(const std::vector<std::string>& params) {
    TOptions options;
    // The service host takes its own switches first; what it leaves in ModuleParams is parsed
    // below.
    options.Host = ParseServiceOptions(params);
    // Installing is refused as a usage error, exit 2, and the message points to the systemd unit
    // instead.
    if (options.Host.Install || options.Host.Uninstall) {
        throw EError(
            "hoxmon-comsvr is not installed with -install: use the unit "
            "packaging/hoxmon-comsvr.service");
    }
    const std::vector<std::string>& args = options.Host.ModuleParams;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The only switch without a value; every other argument consumes the next one.
        if (arg == "--simulate") {
            options.Simulate = true;
            continue;
        }
        // A last argument with nothing after it: one starting with -- reads as a missing value,
        // anything else as unknown.
        if (i + 1 >= args.size()) {
            throw EError(arg.rfind("--", 0) == 0 ? arg + " needs a value"
                                                 : "unknown parameter \"" + arg + "\"");
        }
        // Advances i past the value; an unknown name is rejected only after its value was
        // consumed, in the final else.
        const std::string& value = args[++i];
        int number = 0;
        // A repeated option keeps its last value, as each branch assigns.
        if (arg == "--listen") {
            ParseListen(value, options);
        } else if (arg == "--max-age") {
            options.MaxAge = ParseSeconds(arg, value);
        } else if (arg == "--silence") {
            options.Silence = ParseSeconds(arg, value);
        } else if (arg == "--retry") {
            options.Retry = ParseSeconds(arg, value);
        } else if (arg == "--seed") {
            // An int cast to uint32_t: -1 becomes 4294967295, so negative seeds are accepted.
            if (!TryStrToInt(value, number)) {
                throw EError("invalid seed \"" + value + "\"");
            }
            options.Seed = static_cast<uint32_t>(number);
        } else if (arg == "--speed") {
            // TryStrToFloat writes Speed directly; the negated test rejects NaN and zero, and the
            // cap is 10000 simulated seconds per second.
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

// Copies index, name, factor and unit of each demo monitor into a monitor list and saves it as
// JSON; failures propagate to main, which exits with 1.
void WriteDemoMonitorlist(const std::string& file) {
    TMonitorList list;
    for (const sim::TSimMonitor& m : sim::DemoMonitors()) {
        auto monitor = std::make_unique<TMonitor>();
        monitor->SetMIndex(m.MIndex);
        monitor->SetName(m.Name);
        monitor->SetFactor(m.Factor);
        monitor->SetUnit(m.Unit);
        list.Add(std::move(monitor));
    }
    list.SaveToJsonFile(file);
}

void Log(const std::string& text) {
    // Every line carries the program name before it reaches the service log.
    ServiceLog("hoxmon-comsvr: " + text);
}

// Everything the running service holds, in the order it is torn down: the
// value source stops (and cancels the subscription) before the server.
class TComServer {
  public:
    // Holds a reference to options, so the TOptions must outlive the server; in main it lives in
    // the enclosing scope.
    explicit TComServer(const TOptions& options) : FOptions(options) {}
    ~TComServer() {
        // Assigning an empty jthread requests stop on the running source and joins it, so the
        // source thread has finished before the server is stopped.
        FSource = {};
        FServer.Stop();
    }

    // Reads the files, starts the server and the value source. Throws.
    void Start(const std::string& programDir) {
        // programDir is joined by plain concatenation, so it must end with a path separator.
        TSettings settings;
        settings.LoadFromFile(programDir + "settings.dat");
        TMonitorList monitors;
        monitors.LoadFromJsonFile(programDir + "monitorlist.json");

        // Either the option or ServiceComSimulation in settings.dat leaves the serial port closed.
        const bool simulate = FOptions.Simulate || settings.ServiceComSimulation();
        // Preparation comes before StartServer, so a bad settings.dat or serial setup throws
        // before anything listens.
        if (simulate) {
            PrepareSimulation(monitors);
        } else {
            PrepareLink(settings, monitors);
        }
        // The server answers before the source thread exists; until values come, the document
        // holds none.
        StartServer();
        FSource = StartNamedThread(simulate ? "comsvr-sim" : "comsvr-serial",
                                   [this](std::stop_token stop) {
                                       // Only one of FSimulation and FLink was emplaced above, so
                                       // the thread runs that one; stop is the jthread's token,
                                       // requested by the destructor.
                                       if (FSimulation) {
                                           FSimulation->Run(stop);
                                       } else {
                                           FLink->Run(stop);
                                       }
                                   });
    }

  private:
    void StartServer() {
        FServer.SetPort(FOptions.ListenPort);
        FServer.SetBindAddress(FOptions.ListenHost == "localhost" ? "127.0.0.1"
                                                                  : FOptions.ListenHost);
        FServer.SetHandler([this](const THttpRequestInfo& request, THttpResponseInfo& response) {
            Answer(request, response);
        });
        // Every answer comes from memory.
        FServer.SetQuickTest([](const THttpRequestInfo&) { return true; });
        FServer.SetLogHandler([](const std::string& text) { Log("http: " + text); });
        FServer.Start();
        // Port() gives the bound port, which differs from the option when it was 0.
        Log("answering GET / on http://" + HostPortText(FOptions.ListenHost, FServer.Port()) + "/" +
            (IsLoopbackHost(FOptions.ListenHost) ? " (local clients only)" : " (every client)"));
    }

    void Answer(const THttpRequestInfo& request, THttpResponseInfo& response) const {
        // Any other path gets 404, with no body set here.
        if (request.Document != "/") {
            response.SetResponseNo(404);
            return;
        }
        // POST alone is refused with 405; GET, HEAD and any other method fall through to the JSON
        // answer.
        if (request.Method == "POST") {
            response.SetResponseNo(405);
            response.AddHeader("Allow", "GET, HEAD");
            return;
        }
        response.ContentType = "application/json";
        // Built per request from the steady clock, so values older than MaxAge at the moment of
        // the request are left out.
        response.ContentText =
            FValues.Document(TCurrentValues::TSteadyClock::now(), FOptions.MaxAge);
    }

    void PrepareSimulation(const TMonitorList& monitors) {
        // MonitorsOf yields none for an empty monitorlist.json; the demo monitors are simulated
        // instead.
        std::vector<sim::TSimMonitor> simulated = sim::MonitorsOf(monitors);
        if (simulated.empty()) {
            simulated = sim::DemoMonitors();
            Log("monitorlist.json lists no monitors: simulating the " +
                std::to_string(simulated.size()) + " demo monitors");
        }
        Log("simulating a boiler with " + std::to_string(simulated.size()) + " monitors (seed " +
            std::to_string(FOptions.Seed) + "); no serial port is opened");
        // FValues is handed to the simulation, which the source thread later runs through Run.
        FSimulation.emplace(std::move(simulated), FOptions.Seed, FOptions.Speed, FValues);
    }

    void PrepareLink(const TSettings& settings, TMonitorList& monitors) {
        // Notes are only logged; any problem aborts the start with exit 1, after every problem has
        // been logged.
        const TSerialSetup setup = SerialSetupOf(settings);
        for (const std::string& note : setup.Notes) {
            Log("note: " + note);
        }
        if (!setup.Problems.empty()) {
            for (const std::string& problem : setup.Problems) {
                Log("settings.dat: " + problem);
            }
            throw EError("the serial settings in " + settings.Filename() +
                         " cannot be used (see above)");
        }
        TSubscription subscription = SubscribeAll(monitors);
        for (const std::string& warning : subscription.Warnings) {
            Log(warning);
        }
        // Not fatal: the start continues with nothing subscribed.
        if (subscription.Count == 0) {
            Log("monitorlist.json names no monitor to subscribe: the boiler will send no values");
        }
        TLinkOptions link;
        link.Serial = setup.Config;
        link.SubscribeCommand = subscription.Command;
        link.CancelCommand = subscription.Cancel;
        link.SubscribedCount = subscription.Count;
        // Retry and Silence come from the command line, not from settings.dat; ComLog decides
        // whether frames are logged.
        link.RetryInterval = FOptions.Retry;
        link.SilenceTimeout = FOptions.Silence;
        link.LogFrames = settings.ComLog();
        FLink.emplace(std::move(link), FValues, Log);
    }

    const TOptions& FOptions;
    // Written by the source thread and read by the HTTP handler; TCurrentValues locks internally.
    TCurrentValues FValues;
    THttpServer FServer;
    std::optional<TSerialLink> FLink;
    std::optional<TSimulation> FSimulation;
    std::jthread FSource;  // runs FLink or FSimulation; declared after them
};

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    try {
        // argv[0] is skipped; the rest goes to ParseOptions.
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EError& e) {
        std::fprintf(stderr, "hoxmon-comsvr: %s (see --help)\n", e.what());
        return kExitUsage;
    }
    // Help is printed before regional formats, files or signals are touched.
    if (options.Host.Help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Set up once, before either the monitor list is written or the server starts.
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

    // Blocked before the server starts its threads, so that they inherit the
    // mask and the signals wait for the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    {
        TComServer server(options);
        try {
            // The TServiceApplication here only supplies ProgramDir; the program itself waits with
            // sigwait below.
            const std::string dir = TServiceApplication(options.Host).ProgramDir();
            Log("starting in " + dir);
            server.Start(dir);
        } catch (const std::exception& e) {
            Log("cannot start: " + std::string(e.what()));
            // Returning from inside the block destroys the server, so whatever Start began is
            // stopped before the exit code is returned.
            return kExitStartFailed;
        }
        int sig = 0;
        // Blocks the main thread until SIGTERM or SIGINT; because both are blocked, neither ends
        // the process by its default action.
        sigwait(&stopSignals, &sig);
        Log(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
    }
    // Logged after the block, so it appears only once the source thread has joined and the server
    // has stopped.
    Log("stopped");
    return 0;
}
