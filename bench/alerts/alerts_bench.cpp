// What checking the alerts costs a poll on the service's thread: 100
// monitors, all logged and delivered, with 20 threshold rules and the
// built-in ones. "Quiet" is the usual poll (no rule changes its state, no
// file is written); "Flapping" changes a rule's state on every poll and
// makes the state file's text (kept in memory); "FlappingToFile" also
// replaces the file as the service does, in the system's temporary
// directory (sync included, so the figure is the disk's).
#include <benchmark/benchmark.h>

#include "alerts/alert_engine.h"
#include "monitor/monitor_list.h"
#include "os/stream.h"
#include "support/monitors.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

constexpr int kMonitors = 100;
constexpr int kRules = 20;

struct TSetup {
    TSetup() {
        for (int i = 0; i < kMonitors; ++i) {
            test::AddMonitor(Monitors, i, "Temperatur " + std::to_string(i), TUnit::Degree, 0.5,
                             100);
            Logged.push_back(i);
        }
        for (int i = 0; i < kRules; ++i) {
            TAlertRule rule;
            rule.Name = "rule-" + std::to_string(i);
            rule.Monitor = i * 5;
            rule.Below = 35;
            rule.Clear = 38;
            rule.For = std::chrono::minutes(10);
            rule.MonitorLine = 1;
            Conf.Rules.push_back(rule);
        }
        Conf.MinInterval = std::chrono::seconds(0);
    }
    TMonitorList Monitors;
    std::vector<int32_t> Logged;
    TAlertsConf Conf;
};

void BM_PollQuiet(benchmark::State& state) {
    TSetup setup;
    TAlertTime now = AlertNow();
    TAlertEngine engine(
        setup.Conf, setup.Monitors, setup.Logged, "", now, [](const std::string&) {},
        [](const std::string&) {});
    for (auto _ : state) {
        now += std::chrono::seconds(10);
        benchmark::DoNotOptimize(engine.NotePoll(setup.Monitors, setup.Logged, now));
        benchmark::DoNotOptimize(engine.NoteDayFiles("", now));
    }
}
BENCHMARK(BM_PollQuiet);

// Polls whose first monitor crosses its rule's threshold each time, so that
// every poll changes the alert's state.
void Flap(benchmark::State& state, TSetup& setup, TAlertEngine& engine, TAlertTime now) {
    bool cold = false;
    for (auto _ : state) {
        now += std::chrono::seconds(10);
        cold = !cold;
        setup.Monitors.MonitorByIndex(0)->SetValue(cold ? 60 : 90);
        benchmark::DoNotOptimize(engine.NotePoll(setup.Monitors, setup.Logged, now));
    }
}

void BM_PollFlapping(benchmark::State& state) {
    TSetup setup;
    setup.Conf.Rules[0].For = std::chrono::seconds(0);
    TAlertTime now = AlertNow();
    size_t bytes = 0;
    TAlertEngine engine(
        setup.Conf, setup.Monitors, setup.Logged, "", now,
        [&bytes](const std::string& text) { bytes = text.size(); }, [](const std::string&) {});
    Flap(state, setup, engine, now);
    state.counters["state_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PollFlapping);

void BM_PollFlappingToFile(benchmark::State& state) {
    TSetup setup;
    setup.Conf.Rules[0].For = std::chrono::seconds(0);
    test::TempDir dir;
    const std::string file = dir.Dir() + kAlertStateFile;
    TAlertTime now = AlertNow();
    TAlertEngine engine(
        setup.Conf, setup.Monitors, setup.Logged, "", now,
        [&file](const std::string& text) { ReplaceFileBytes(file, text); },
        [](const std::string&) {});
    Flap(state, setup, engine, now);
}
BENCHMARK(BM_PollFlappingToFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
