// The resident memory of the running service at the end of a day: the real
// hoxmondata started on a program directory whose 50 logged monitors hold a
// full day of samples each (8,640), which its logging thread restores at
// start, as it holds them after a day of polls. Measured after the start, and
// again after graph requests over all 50 monitors filled the graph cache.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "support/proc_status.h"
#include "support/temp_dir.h"

#include "config/settings.h"
#include "http/http_client.h"
#include "logging/day_file.h"
#include "monitor/monitor_list.h"
#include "os/stream.h"

extern char** environ;

namespace hox {
namespace {

using bench::ResidentMegabytes;

constexpr int kMonitors = 50;
constexpr int kSamplesPerDay = 8640;

// The program directory: settings.dat logging monitors 1..50, their
// definitions, and a full day file of today for each.
void PrepareDirectory(const std::string& dir) {
    TSettings settings;
    settings.SetWebServerPort(0);
    TLoggedMonitors logged;
    TMonitorList monitors;
    for (int i = 1; i <= kMonitors; ++i) {
        logged.push_back(i);
        auto m = std::make_unique<TMonitor>();
        m->SetMIndex(i);
        m->SetName("Temperatur " + std::to_string(i));
        m->SetFactor(0.1);
        monitors.Add(std::move(m));
    }
    settings.SetLoggedMonitors(logged);
    settings.SaveToFile(dir + "settings.dat");
    monitors.SaveToJsonFile(dir + "monitorlist.json");
    std::filesystem::create_directories(dir + "www");
    const TDateTime today = DateOf(Now());
    for (int i = 1; i <= kMonitors; ++i) {
        TDayLog day;
        day.SetDate(today);
        day.SetMIndex(i);
        for (int s = 0; s < kSamplesPerDay; ++s) {
            day.Add(TLogSample(today + s * 10.0 / 86400.0, i, 60.0 + (s % 100) / 10.0));
        }
        day.SaveToFile(DayFileName(dir, i, today));
    }
}

// Waits up to a minute for text in the service's log file; the regex's first
// group, or "" at the deadline.
std::string WaitForLog(const std::string& logFile, const std::regex& re) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::smatch m;
        const std::string log = ReadFileBytes(logFile);
        if (std::regex_search(log, m, re)) {
            return m.size() > 1 ? m[1].str() : m[0].str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

void BM_ServiceAfterFullDay(benchmark::State& state) {
    const hox::test::TempDir temp;
    const std::string& dir = temp.Dir();
    PrepareDirectory(dir);
    const std::string logFile = dir + "service.log";
    const std::string program = std::string(HOX_BIN_DIR) + "/hoxmondata";
    const std::string& dirArg = temp.Path();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-dir"),
                    const_cast<char*>(dirArg.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);

    double started = 0, afterGraphs = 0;
    size_t pictureBytes = 0;
    if (rc != 0) {
        state.SkipWithError("cannot start hoxmondata");
    } else {
        const std::string port = WaitForLog(logFile, std::regex("listening on port ([0-9]+)"));
        const bool restored = !WaitForLog(logFile, std::regex("MonLogThread: Started")).empty();
        if (port.empty() || !restored) {
            state.SkipWithError(("service did not start: " + ReadFileBytes(logFile)).c_str());
        } else {
            // The restore logs nothing when done; at about 3 ms a file it is
            // long over after two seconds.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            for (auto _ : state) {
                started = ResidentMegabytes(pid);
                std::string monitors;
                for (int i = 1; i <= kMonitors; ++i) {
                    monitors += (i > 1 ? "-" : "") + std::to_string(i);
                }
                // A cold graph of 50 full days may take longer than the
                // client's usual five seconds.
                THttpClientLimits limits;
                limits.AnswerTimeout = std::chrono::seconds(60);
                try {
                    for (int round = 0; round < 3; ++round) {
                        pictureBytes =
                            HttpGet("127.0.0.1", static_cast<uint16_t>(std::stoi(port)),
                                    "/graph.hox?Width=800&Height=400&Monitor=" + monitors +
                                        "&BackColor=clWhite&GraphColor=clRed&Max=100&PicType=png",
                                    limits)
                                .size();
                    }
                } catch (const EHttpClientError& e) {
                    state.SkipWithError(e.what());
                }
                afterGraphs = ResidentMegabytes(pid);
            }
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    state.counters["rss_started_MB"] = started;
    state.counters["rss_after_graphs_MB"] = afterGraphs;
    state.counters["picture_bytes"] = static_cast<double>(pictureBytes);
}
BENCHMARK(BM_ServiceAfterFullDay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
