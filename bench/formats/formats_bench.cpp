// Number and JSON text forms: the hot paths of the values endpoint and of the
// day files, which format every sample's value.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "formats/json.h"
#include "formats/regional.h"

namespace hox {
namespace {

// Seed 1 gives every run the same 1024 values; the distribution's range of -20 to 90, scaled by
// 0.1, puts them between -2.0 and 9.0.
std::vector<double> SampleValues() {
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> temperature(-20.0, 90.0);
    std::vector<double> values(1024);
    for (double& v : values)
        v = temperature(random) * 0.1;
    return values;
}

void BM_FloatToStrGeneral(benchmark::State& state) {
    const std::vector<double> values = SampleValues();
    size_t i = 0;
    for (auto _ : state) {
        // Masking with 1023 cycles through the 1024 values without a bounds check, which works
        // only because the vector's size is a power of two: the 1025th iteration, i = 1024, reads
        // index 0.
        benchmark::DoNotOptimize(FloatToStrGeneral(values[i++ & 1023], ','));
    }
}
BENCHMARK(BM_FloatToStrGeneral);

void BM_TryStrToFloat(benchmark::State& state) {
    std::vector<std::string> texts;
    for (double v : SampleValues())
        texts.push_back(FloatToStrGeneral(v, ','));
    size_t i = 0;
    double out = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TryStrToFloat(texts[i++ & 1023], out, ','));
    }
}
BENCHMARK(BM_TryStrToFloat);

// A monitor list document of 1,000 monitors, as TMonitorList.ToJson builds it.
TJsonValue MonitorDocument() {
    const std::vector<double> values = SampleValues();
    TJsonValue list = TJsonValue::array();
    for (int i = 0; i < 1000; ++i) {
        TJsonValue m = TJsonValue::object();
        m["Index"] = i;
        m["Name"] = "Kesseltemperatur " + std::to_string(i);
        m["Faktor"] = 0.1;
        m["Einheit"] = 1;
        // Wert times Faktor 0.1 gives back Realwert: a value of 5.0 is stored as Wert 50.
        m["Wert"] = values[i] * 10;
        m["Realwert"] = values[i];
        list.push_back(std::move(m));
    }
    TJsonValue doc = TJsonValue::object();
    doc["SH"] = std::move(list);
    return doc;
}

void BM_JsonIndented1000(benchmark::State& state) {
    const TJsonValue doc = MonitorDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonIndented(doc));
}
BENCHMARK(BM_JsonIndented1000);

void BM_JsonCompact1000(benchmark::State& state) {
    const TJsonValue doc = MonitorDocument();
    for (auto _ : state)
        benchmark::DoNotOptimize(JsonCompact(doc));
}
BENCHMARK(BM_JsonCompact1000);

void BM_ParseJson1000(benchmark::State& state) {
    // The text is built once, outside the loop, so only the parse is timed.
    const std::string text = JsonCompact(MonitorDocument());
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseJson(text));
    // Bytes per iteration times iterations lets the library report parsing throughput as well as
    // time.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJson1000);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
