// hoxmon-comsim: a stand-in for the companion data service. Answers GET "/"
// on 127.0.0.1 with the data-service document of a simulated boiler, so that
// the service shows live values and writes day files without a real boiler.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "boiler_model.h"
#include "platform/errors.h"
#include "platform/http_server.h"
#include "platform/regional.h"

namespace {

using namespace hox;

// Printed whole to stdout by --help and to stderr after each usage error, so the defaults and exit
// codes it states must match ParseOptions and main.
constexpr const char* kUsage =
    "Usage: hoxmon-comsim [OPTIONS]\n"
    "Simulates the companion data service of hoxmondata: answers GET / on\n"
    "127.0.0.1 with {\"Data\":[{\"Index\":..,\"Wert\":..},...]} for a wood boiler\n"
    "whose temperatures drift, whose buffer charges and whose pumps and fuel\n"
    "door switch now and then. Values are raw: the service multiplies them by\n"
    "each monitor's Faktor (boiler 655 with Faktor 0.1 is 65.5 degrees).\n"
    "\n"
    "Options:\n"
    "  --port N                   port to answer on (default 9997; 0 picks a free\n"
    "                             one, printed at start)\n"
    "  --monitors FILE            simulate the monitors of this monitorlist.json\n"
    "                             (roles by unit and order) instead of the demo set\n"
    "  --write-monitorlist FILE   write the demo monitors as monitorlist.json and exit\n"
    "  --seed N                   seed of the simulation (default: random)\n"
    "  --speed F                  simulated seconds per real second (default 1)\n"
    "  --help                     this text\n"
    "\n"
    "Runs until interrupted (Ctrl-C, SIGTERM). Exit status: 0 success, 1 a file\n"
    "or the port could not be used, 2 wrong usage.\n";

// Written only by OnSignal and polled by main's loop every 100 ms; a volatile sig_atomic_t is the
// type a signal handler may set.
volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) {
    gStop = 1;
}

struct Options {
    int port = 9997;
    std::string monitors;
    std::string writeMonitorlist;
    // Drawn once per Options; main prints the seed at start, so a run can be repeated by passing
    // it back with --seed.
    uint32_t seed = std::random_device{}();
    double speed = 1.0;
};

int UsageError(const std::string& text) {
    std::fprintf(stderr, "hoxmon-comsim: %s\n\n%s", text.c_str(), kUsage);
    return 2;
}

// Returns -1 when the options are fine, else the exit code.
int ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // Every option except --help takes the next argument as its value. A last argument with
        // none is reported as "needs a value" when it starts with "--", else as an unknown
        // argument.
        if (i + 1 >= argc)
            return UsageError(arg.rfind("--", 0) == 0 ? arg + " needs a value"
                                                      : "unknown argument \"" + arg + "\"");
        const std::string value = argv[++i];
        int number = 0;
        if (arg == "--port") {
            // 0 is accepted: the server then picks a free port, which main prints.
            if (!TryStrToInt(value, number) || number < 0 || number > 65535)
                return UsageError("invalid port \"" + value + "\"");
            options.port = number;
        } else if (arg == "--monitors") {
            options.monitors = value;
        } else if (arg == "--write-monitorlist") {
            options.writeMonitorlist = value;
        } else if (arg == "--seed") {
            if (!TryStrToInt(value, number))
                return UsageError("invalid seed \"" + value + "\"");
            // Negative seeds wrap through the cast, e.g. -1 becomes 4294967295.
            options.seed = static_cast<uint32_t>(number);
        } else if (arg == "--speed") {
            // The separator is fixed to '.', so "--speed 2.5" parses the same whatever the
            // regional decimal separator is; the speed must lie in (0, 10000].
            if (!TryStrToFloat(value, options.speed, '.') || options.speed <= 0.0 ||
                options.speed > 10000.0)
                return UsageError("invalid speed \"" + value + "\"");
        } else {
            return UsageError("unknown option \"" + arg + "\"");
        }
    }
    // -1 is the only result that lets main go on; 0 (--help) and 2 (usage error) are exit codes,
    // hence main's test for code >= 0.
    return -1;
}

// The "127." prefix accepts the whole 127.x.x.x range in dotted form; the only IPv6 address
// accepted is "::1".
bool IsLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1";
}

// Both failures throw and reach main's catch, which exits with 1.
std::vector<sim::TSimMonitor> LoadMonitors(const std::string& file) {
    TMonitorList list;
    if (!FileExists(file))
        throw EInOutError("no file \"" + file + "\"");
    list.LoadFromJSONFile(file);
    if (list.Count() == 0)
        throw Error("\"" + file + "\" lists no monitors");
    return sim::MonitorsOf(list);
}

void WriteMonitorlist(const std::string& file) {
    TMonitorList list;
    // Only index, name, factor and unit of each demo monitor are written; each TMonitor is handed
    // to the list.
    for (const sim::TSimMonitor& m : sim::DemoMonitors()) {
        auto monitor = std::make_unique<TMonitor>();
        monitor->SetMIndex(m.MIndex);
        monitor->SetName(m.Name);
        monitor->SetFaktor(m.Faktor);
        monitor->SetEinheit(m.Einheit);
        list.Add(std::move(monitor));
    }
    list.SaveToJSONFile(file);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int code = ParseOptions(argc, argv, options); code >= 0)
        return code;

    try {
        // This option wins over every other one: the file is written and the port is never opened.
        if (!options.writeMonitorlist.empty()) {
            WriteMonitorlist(options.writeMonitorlist);
            return 0;
        }
        std::vector<sim::TSimMonitor> monitors =
            options.monitors.empty() ? sim::DemoMonitors() : LoadMonitors(options.monitors);
        // Taken before monitors is moved into the model, which leaves the vector unusable for the
        // count.
        const size_t count = monitors.size();

        std::mutex lock;  // guards model and last
        sim::TBoilerModel model(std::move(monitors), options.seed);
        // The model advances only when a request comes, by the real time since the previous one
        // times the speed. With --speed 60, requests 2 s apart advance it by 120 simulated
        // seconds; the first request covers the time since start.
        auto last = std::chrono::steady_clock::now();

        THttpServer server;
        server.SetPort(static_cast<uint16_t>(options.port));
        server.SetHandler(
            [&](THttpContext&, const THttpRequestInfo& request, THttpResponseInfo& response) {
                // The real data service is local only; so is its stand-in.
                if (!IsLoopback(request.RemoteAddress)) {
                    response.SetResponseNo(403);
                    return;
                }
                if (request.Document != "/") {
                    response.SetResponseNo(404);
                    return;
                }
                // Holding the lock across Advance, the update of last and Document keeps two
                // requests from both advancing over the same interval.
                std::lock_guard<std::mutex> guard(lock);
                const auto now = std::chrono::steady_clock::now();
                model.Advance(std::chrono::duration<double>(now - last).count() * options.speed);
                last = now;
                response.ContentType = "application/json";
                response.ContentText = model.Document();
            });
        server.SetLogHandler([](const std::string& text) {
            std::fprintf(stderr, "hoxmon-comsim: %s\n", text.c_str());
        });
        server.Start();

        // Installed only after the server is started, so an interrupt before this point ends the
        // program with the default action.
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        // Port() reports the port actually bound, so a run with --port 0 shows the one picked; the
        // flush makes the line reach a pipe at once.
        std::printf("hoxmon-comsim: serving %zu monitors on http://127.0.0.1:%u/ (seed %u)\n",
                    count, static_cast<unsigned>(server.Port()), options.seed);
        std::fflush(stdout);
        while (!gStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hoxmon-comsim: %s\n", e.what());
        return 1;
    }
    return 0;
}
