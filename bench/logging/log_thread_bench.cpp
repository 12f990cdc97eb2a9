// The cost of logging 50 monitors: AddEntry at the start and at the end of a
// day (8,640 samples per monitor), time and bytes handed to the file system
// per call; the whole-file rewrite that appending replaces; loading one full
// day file; and the resident memory with a full day restored.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/proc_status.h"
#include "support/temp_dir.h"

#include "logging/log_thread.h"
#include "os/stream.h"

namespace hox {
namespace {

using bench::ResidentMegabytes;

constexpr int kMonitors = 50;
constexpr int kSamplesPerDay = 8640;
const TDateTime kDay = EncodeDate(2024, 3, 10);

// Bytes this process passed to write calls so far (/proc/self/io "wchar").
double WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

// A day list of monitor index with n samples ten seconds apart, values with
// four-character texts as a boiler gives them.
std::unique_ptr<TDayLog> FullDay(int32_t index, int n) {
    auto list = std::make_unique<TDayLog>();
    list->SetDate(kDay);
    list->SetMIndex(index);
    for (int i = 0; i < n; ++i)
        list->Add(TLogSample(kDay + i * 10.0 / 86400.0, index, 60.0 + (i % 100) / 10.0));
    return list;
}

std::unique_ptr<TMonitorList> Monitors() {
    auto list = std::make_unique<TMonitorList>();
    for (int i = 1; i <= kMonitors; ++i) {
        auto m = std::make_unique<TMonitor>();
        m->SetMIndex(i);
        m->SetFactor(0.1);
        m->SetValue(655);
        list->Add(std::move(m));
    }
    return list;
}

// AddEntry through the logging thread, with every day file holding
// `existing` samples when the thread starts.
void AddEntry(benchmark::State& state, int existing) {
    const hox::test::TempDir dir;
    std::vector<int32_t> logged;
    for (int i = 1; i <= kMonitors; ++i) {
        logged.push_back(i);
        FullDay(i, existing)->SaveToFile(DayFileName(dir.Dir(), i, kDay));
    }
    TLogThread thread(dir.Dir(), logged, [] { return kDay + TimeOf(Now()); });
    thread.Start();
    if (!thread.WaitReady(std::chrono::seconds(60))) {
        state.SkipWithError("logging thread did not start");
        return;
    }
    auto monitors = Monitors();
    const double before = WrittenBytes();
    for (auto _ : state)
        thread.AddEntry(*monitors);
    state.counters["bytes_per_call"] = (WrittenBytes() - before) / state.iterations();
    state.counters["rss_MB"] = ResidentMegabytes();
    thread.Stop(std::chrono::milliseconds(500));
}

void BM_AddEntryStartOfDay(benchmark::State& state) {
    AddEntry(state, 0);
}
BENCHMARK(BM_AddEntryStartOfDay)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddEntryEndOfDay(benchmark::State& state) {
    AddEntry(state, kSamplesPerDay);
}
BENCHMARK(BM_AddEntryEndOfDay)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// What every AddEntry cost when each call rewrote every day file whole: here
// the 50 files at the end of a day.
void BM_WholeRewriteEndOfDay(benchmark::State& state) {
    const hox::test::TempDir dir;
    std::vector<std::unique_ptr<TDayLog>> lists;
    for (int i = 1; i <= kMonitors; ++i)
        lists.push_back(FullDay(i, kSamplesPerDay));
    const double before = WrittenBytes();
    for (auto _ : state) {
        for (auto& list : lists)
            list->SaveToFile(DayFileName(dir.Dir(), list->MIndex(), kDay));
    }
    state.counters["bytes_per_call"] = (WrittenBytes() - before) / state.iterations();
}
BENCHMARK(BM_WholeRewriteEndOfDay)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadFullDayFile(benchmark::State& state) {
    const hox::test::TempDir dir;
    const std::string path = DayFileName(dir.Dir(), 1, kDay);
    FullDay(1, kSamplesPerDay)->SaveToFile(path);
    for (auto _ : state) {
        TDayLog list;
        list.LoadFromFile(path, true);
        benchmark::DoNotOptimize(list.Count());
    }
    state.counters["samples"] = kSamplesPerDay;
}
BENCHMARK(BM_LoadFullDayFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
