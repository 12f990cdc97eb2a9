// Costs of the integrations: a /metrics answer with 100 monitors, and the CPU
// that publishing 50 monitors to a real broker (mosquitto, started here)
// takes per poll, as a share of one core at the ten-second poll interval.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "integrations/mqtt_publisher.h"
#include "monitor/monitor_list.h"
#include "support/monitors.h"
#include "support/mosquitto_broker.h"
#include "webserver/metrics.h"
#include "webserver/request_handler.h"

namespace hox {
namespace {

void Fill(TMonitorList& list, int count) {
    for (int i = 0; i < count; ++i) {
        test::AddMonitor(list, i, "Kesseltemperatur " + std::to_string(i),
                         static_cast<TUnit>(i % 8), 0.1, 600 + i);
    }
}

void BM_MetricsAnswer100Monitors(benchmark::State& state) {
    TMonitorList list;
    Fill(list, 100);
    TServiceMetrics metrics;
    std::vector<int32_t> all;
    for (int i = 0; i < 100; ++i) {
        all.push_back(i);
    }
    metrics.NoteValues(all);
    std::atomic<bool> logging = false;
    TRequestHandler handler(list, "/nonexistent/", "", logging, [](const std::string&) {});
    handler.SetMetrics(&metrics);
    THttpRequestInfo request;
    request.Document = "/metrics";
    for (auto _ : state) {
        THttpResponseInfo response;
        handler.Handle(request, response);
        benchmark::DoNotOptimize(response.ContentText.size());
    }
}
BENCHMARK(BM_MetricsAnswer100Monitors)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One iteration is one poll's worth: 50 new values offered, then a pause in
// which the publisher's thread sends them. The CPU of the whole process over
// the run, per poll, is set against the ten seconds between polls.
void BM_MqttPublish50Monitors(benchmark::State& state) {
    test::TMosquittoBroker broker;
    TMonitorList list;
    Fill(list, 50);
    std::vector<int32_t> all;
    for (int i = 0; i < 50; ++i) {
        all.push_back(i);
    }
    TMqttConf conf;
    conf.Host = "127.0.0.1";
    conf.Port = broker.Port();
    std::atomic<int> connected = 0;
    TMqttPublisher publisher(conf, "", list, [&](const std::string& line) {
        if (line.find("connected") != std::string::npos) {
            ++connected;
        }
    });
    while (connected == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int round = 0;
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        ++round;
        for (int i = 0; i < 50; ++i) {
            list.Items(i)->SetValue(600 + i + round);
        }
        publisher.Offer(list, all);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double cpuPerPoll = (ProcessCpuSeconds() - cpuBefore) / static_cast<double>(round);
    state.counters["cpu_us_per_poll"] = cpuPerPoll * 1e6;
    state.counters["core_pct_at_10s"] = cpuPerPoll / 10.0 * 100.0;
}
BENCHMARK(BM_MqttPublish50Monitors)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
