// Placeholder expansion of pages with many placeholders (it must stay linear:
// 1,000 placeholders well under a millisecond) and the "ValueArray" answer.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "http/http_server.h"
#include "monitor/monitor_list.h"
#include "webserver/page_templates.h"
#include "webserver/values_json.h"

namespace {

using namespace hox;

void AddMonitors(TMonitorList& list) {
    // Twelve monitors, 1 to 12; i % 6 picks the unit, so monitors 6 and 12 get Degree and monitors
    // 3 and 9 get BufferPump, the only ones given raw value 10 instead of 655.
    const TUnit units[] = {TUnit::Degree,     TUnit::Percent, TUnit::Pump,
                           TUnit::BufferPump, TUnit::Speed,   TUnit::Door};
    for (int i = 1; i <= 12; ++i) {
        auto monitor = std::make_unique<TMonitor>();
        monitor->SetMIndex(i);
        monitor->SetName("Monitor " + std::to_string(i));
        monitor->SetUnit(units[i % 6]);
        monitor->SetFactor(0.1);
        monitor->SetValue(i % 6 == 3 ? 10 : 655);
        list.Add(std::move(monitor));
    }
}

// A page of cards like the demo's: per card some markup, a name, a value and
// a unit placeholder.
std::string PageWith(int placeholders) {
    std::string page = "<!DOCTYPE html>\r\n<html><body><main>\r\n";
    const char* fields[] = {"name", "wert", "einheit"};
    // Placeholder i names monitor i % 12 + 1 and field i % 3, so i = 13 yields
    // #[Monitor(2)<wert>]#; every placeholder refers to a monitor that AddMonitors created.
    for (int i = 0; i < placeholders; ++i) {
        page += "<article class=\"card\"><span>#[Monitor(" + std::to_string(i % 12 + 1) + ")<" +
                fields[i % 3] + ">]#</span></article>\r\n";
    }
    return page + "</main></body></html>\r\n";
}

void BM_ExpandMonitorTags(benchmark::State& state) {
    TMonitorList list;
    AddMonitors(list);
    const std::string page = PageWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExpandMonitorTags(page, list));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
    // The placeholder count is N for the complexity fit, so time per placeholder can be compared
    // across sizes.
    state.SetComplexityN(state.range(0));
}
// Runs with 10, 100, 1,000 and 10,000 placeholders; Complexity() fits the times to N, which makes
// growth beyond linear visible.
BENCHMARK(BM_ExpandMonitorTags)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

void BM_ValueArray(benchmark::State& state) {
    TMonitorList list;
    AddMonitors(list);
    THttpRequestInfo request;
    // Params in Name=Value form; Monitor lists monitors 1, 2 and 3 joined by dashes.
    request.Params = {"Format=json", "Monitor=1-2-3"};
    for (auto _ : state) {
        // A fresh response each round, so every call starts from an empty answer.
        THttpResponseInfo response;
        AnswerValuesJson(request, response, list);
        benchmark::DoNotOptimize(response.ContentText);
    }
}
BENCHMARK(BM_ValueArray);

}  // namespace

BENCHMARK_MAIN();
