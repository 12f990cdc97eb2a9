// A history graph of 800x400 pixels as a request makes it: one curve read from
// its day files, rendered and encoded. One day of ten-second samples (8,640)
// and 31 days (267,840), as PNG, JPEG and BMP, and the rendering alone; with
// the day files already parsed (past days, or a day file unchanged since the
// last graph), "Cold", with every day file changed before each graph, and
// "ColdDisk", changed and evicted from the page cache as well.
//
// Writes its day files under a temporary directory (or HOX_GRAPHS_BENCH_DIR,
// which compare_rrdtool.sh sets so that rrdtool draws the very same samples).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "graphics/image_codecs.h"
#include "graphs/render.h"
#include "logging/day_file.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

constexpr int kSamplesPerDay = 8640;
constexpr int32_t kMonitor = 12;
const TDateTime kFirstDay = EncodeDate(2023, 3, 1);

// The boiler temperature of one sample: a slow daily swing plus burner cycles.
double SampleValue(int64_t n) {
    const double t = static_cast<double>(n) / kSamplesPerDay;
    return 55 + 12 * std::sin(t * 2 * M_PI) + 6 * std::sin(t * 2 * M_PI * 48) +
           static_cast<double>(n * 7919 % 100) / 100;
}

// The directory of the day files: HOX_GRAPHS_BENCH_DIR, or a temporary one
// that goes when the program ends.
class TBenchDirectory {
  public:
    TBenchDirectory() {
        if (const char* given = std::getenv("HOX_GRAPHS_BENCH_DIR")) {
            FPath = std::string(given) + "/";
        } else {
            FTemp.emplace();
            FPath = FTemp->Dir();
        }
        for (int day = 0; day < 31; ++day) {
            TDayLog list;
            list.SetDate(kFirstDay + day);
            list.SetMIndex(kMonitor);
            for (int i = 0; i < kSamplesPerDay; ++i) {
                const int64_t n = static_cast<int64_t>(day) * kSamplesPerDay + i;
                list.Add(TLogSample(kFirstDay + day + i * 10.0 / 86400, kMonitor, SampleValue(n)));
            }
            list.SaveToFile(DayFileName(FPath, kMonitor, kFirstDay + day));
        }
    }
    const std::string& Path() const { return FPath; }

  private:
    std::optional<hox::test::TempDir> FTemp;
    std::string FPath;
};

// The day files of 31 days, written once per process.
const std::string& BenchDir() {
    static const TBenchDirectory dir;
    return dir.Path();
}

enum Form { kNone, kPng, kJpeg, kBmp };

// Gives the day files of the range a new modification time, as a write would:
// the service then parses them again. With fromDisk, also evicts them from
// the operating system's page cache, as after a reboot, so that they are read
// from the disk (their pages are clean: the writer synced them).
void TouchDayFiles(const std::string& dir, int days, bool fromDisk) {
    static auto stamp = std::filesystem::file_time_type::clock::now();
    stamp += std::chrono::seconds(1);
    for (int day = 0; day < days; ++day) {
        const std::string file = DayFileName(dir, kMonitor, kFirstDay + day);
        std::filesystem::last_write_time(file, stamp);
        if (fromDisk) {
            const int fd = open(file.c_str(), O_RDONLY);
            if (fd < 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
                std::perror(file.c_str());
                std::exit(1);
            }
            close(fd);
        }
    }
}

enum Cache { kWarm, kCold, kColdFromDisk };

void Graph(benchmark::State& state, Form form, Cache cache = kWarm) {
    const int days = static_cast<int>(state.range(0));
    const std::string& dir = BenchDir();
    TCurveList graphs;
    TCurve* graph = graphs.Add();
    graph->SetMIndex(kMonitor);
    graph->SetName("Kessel");
    graph->SetColor(clRed);
    graph->SetMax(80);
    graph->SetUnit(" \u00b0");
    const TDateTime start = kFirstDay;
    const TDateTime end = kFirstDay + days - 1.0 / 86400;
    size_t bytes = 0;
    for (auto _ : state) {
        if (cache != kWarm) {
            state.PauseTiming();
            TouchDayFiles(dir, days, cache == kColdFromDisk);
            state.ResumeTiming();
        }
        const auto bitmap = GetGraphBitmap({.ProgramDir = dir,
                                            .Width = 800,
                                            .Height = 400,
                                            .Start = start,
                                            .End = end,
                                            .Legend = true},
                                           graphs);
        std::string file;
        if (form == kPng) {
            file = EncodePng(*bitmap);
        } else if (form == kJpeg) {
            file = EncodeJpeg(*bitmap);
        } else if (form == kBmp) {
            file = EncodeBmp(*bitmap);
        }
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["samples"] = graph->ValueCount();
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_GraphRenderOnly(benchmark::State& state) {
    Graph(state, kNone);
}
void BM_GraphPng(benchmark::State& state) {
    Graph(state, kPng);
}
void BM_GraphJpeg(benchmark::State& state) {
    Graph(state, kJpeg);
}
void BM_GraphBmp(benchmark::State& state) {
    Graph(state, kBmp);
}
void BM_GraphPngCold(benchmark::State& state) {
    Graph(state, kPng, kCold);
}
void BM_GraphPngColdDisk(benchmark::State& state) {
    Graph(state, kPng, kColdFromDisk);
}

BENCHMARK(BM_GraphRenderOnly)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPng)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphJpeg)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphBmp)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPngCold)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphPngColdDisk)->Arg(1)->Arg(31)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
