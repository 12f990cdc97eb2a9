// Cost of reading "monitorlist.json", of one data-service document and of the
// values JSON of a large monitor list.
#include <string>

#include <benchmark/benchmark.h>

#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// Sizes of the lists; the items-processed counters multiply iterations by these, so rates read as
// monitors or pairs per second.
constexpr int kMonitors = 1000;
constexpr int kPairs = 10000;

void FillMonitors(TMonitorList& list) {
    // Indexes 0 to 999, units cycling through TUnit values 0 to 7 and raw values i * 3.7: monitor
    // 10 gets unit 2 and value 37.
    for (int i = 0; i < kMonitors; ++i) {
        TMonitor* m = list.Add(std::make_unique<TMonitor>());
        m->SetMIndex(i);
        m->SetName("Kesseltemperatur \u00B0C " + std::to_string(i));
        m->SetFactor(0.1);
        m->SetUnit(static_cast<TUnit>(i % 8));
        m->SetValue(i * 3.7);
    }
}

void BM_LoadFromJsonFile(benchmark::State& state) {
    const hox::test::TempDir dir;
    const std::string file = dir.Dir() + "monitorlist.json";
    {
        // The file is written once, by a list that is gone before timing starts, so only the read
        // is measured.
        TMonitorList list;
        FillMonitors(list);
        list.SaveToJsonFile(file);
    }
    TMonitorList list;
    for (auto _ : state) {
        list.LoadFromJsonFile(file);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * kMonitors);
}
BENCHMARK(BM_LoadFromJsonFile)->Unit(benchmark::kMillisecond);

void BM_DataPairsFromJson(benchmark::State& state) {
    std::string doc;
    {
        // The document is built once, outside the loop; pair i gets value i * 0.5 + 0.25, e.g.
        // 1.75 for pair 3.
        TDataPairList pairs;
        for (int i = 0; i < kPairs; ++i) {
            TDataPair* p = pairs.Add(std::make_unique<TDataPair>());
            p->SetMIndex(i);
            p->SetValue(i * 0.5 + 0.25);
        }
        doc = pairs.ToJson();
    }
    for (auto _ : state) {
        // A fresh list each round, so the time includes building the 10,000 pairs as well as
        // parsing.
        TDataPairList pairs;
        pairs.FromJson(doc);
        benchmark::DoNotOptimize(pairs.Count());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    // Bytes per second gives parse throughput over the document's length.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_DataPairsFromJson)->Unit(benchmark::kMillisecond);

void BM_MonitorListToJson(benchmark::State& state) {
    TMonitorList list;
    FillMonitors(list);
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.ToJson());
    }
    state.SetItemsProcessed(state.iterations() * kMonitors);
}
BENCHMARK(BM_MonitorListToJson)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
