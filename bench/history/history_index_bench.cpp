// Reduced history answers (Points=800, three monitors) over a day, a month, a
// year and ten years, read raw and from the day indexes, warm and cold; and
// the time to build every index. Day files: ten years of three monitors with
// a sample every ten seconds, generated into DIR when it has none. Beside
// each time, the most the process's resident memory grew during an answer.
//   history_index_bench DIR [indexed|warm|graphs|indexed-graphs]
// "indexed" times the answers from the indexes present only, "warm" those
// warm only (for a profiler); "graphs" times 800x400 PNG graphs of monitor 1
// over the same ranges instead, raw and from the indexes, each range in a
// fresh process (so that no day file is parsed before its cold graph), with
// its peak resident memory over the size before; "indexed-graphs" those from
// the indexes alone.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/field_codec.h"
#include "graphics/image_codecs.h"
#include "graphs/render.h"
#include "logging/day_file.h"
#include "logging/index_builder.h"
#include "os/file.h"
#include "os/stream.h"
#include "support/proc_status.h"
#include "webserver/history_api.h"

namespace {

using namespace hox;

const TDateTime kFirstDay = EncodeDate(2016, 1, 1);
constexpr int kDays = 3650;
const int32_t kMonitors[] = {1, 2, 3};

void Generate(const std::string& dir) {
    ForceDirectories(dir + "Log/Monitor");
    uint32_t seed = 1;
    for (int32_t m : kMonitors) {
        for (int d = 0; d < kDays; ++d) {
            const TDateTime day = kFirstDay + d;
            TMemoryStream st;
            StreamWriteInteger(st, 1);
            StreamWriteDate(st, day);
            StreamWriteInteger(st, m);
            StreamWriteInteger(st, 8640);
            double value = 40.0 + m;
            for (int i = 0; i < 8640; ++i) {
                seed = seed * 1103515245 + 12345;
                value += (static_cast<int>(seed >> 16 & 0xff) - 127.5) / 1000.0;
                TLogSample(day + (i * 10.0 + 0.003) / 86400, m, std::round(value * 10) / 10)
                    .WriteToStream(&st);
            }
            WriteFileBytes(DayFileName(dir, m, day), st.Bytes());
        }
    }
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

uint64_t DirBytes(const std::string& dir) {
    uint64_t bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            bytes += e.file_size();
        }
    }
    return bytes;
}

// Drops the day files and indexes from the page cache.
void Evict(const std::string& dir) {
    sync();
    // Log/Monitor may be a link to the day files of another directory, so
    // that builds with index formats of their own share them.
    for (const auto& e : std::filesystem::recursive_directory_iterator(
             dir + "Log", std::filesystem::directory_options::follow_directory_symlink)) {
        if (!e.is_regular_file()) {
            continue;
        }
        const int fd = open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            close(fd);
        }
    }
}

// A figure of /proc/self/status in kB, 0 when unknown.
double StatusKb(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name) {
            double kb = 0;
            status >> kb;
            return kb;
        }
    }
    return 0;
}

// Sets the peak resident memory (VmHWM) back to the resident memory now, so
// that the peak of the next answer alone can be read.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double AnswerMs(const std::string& dir, TDateTime start, TDateTime end) {
    THistoryQuery q;
    for (int32_t m : kMonitors) {
        q.Series.push_back({m, "M" + std::to_string(m), "", 1.0});
    }
    q.Start = start;
    q.End = end;
    q.Points = 800;
    const auto t0 = std::chrono::steady_clock::now();
    auto body = MakeHistoryBody(q, dir, {});
    size_t bytes = 0;
    for (std::string piece;; piece.clear()) {
        body->NextPiece(piece);
        if (piece.empty()) {
            break;
        }
        bytes += piece.size();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return bytes > 0 ? ms : -1;
}

// VmHWM of this process in MB, after resetting it to the resident size when
// reset is set.
double PeakMegabytes(bool reset) {
    if (reset) {
        std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
        if (f != nullptr) {
            std::fputs("5", f);
            std::fclose(f);
        }
    }
    std::FILE* f = std::fopen("/proc/self/status", "r");
    double kb = 0;
    char line[256];
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
        std::sscanf(line, "VmHWM: %lf", &kb);
    }
    if (f != nullptr) {
        std::fclose(f);
    }
    return kb / 1024.0;
}

double GraphMs(const std::string& dir, TDateTime start, TDateTime end) {
    const auto t0 = std::chrono::steady_clock::now();
    TCurveList curves;
    TCurve* curve = curves.Add();
    curve->SetMIndex(kMonitors[0]);
    curve->SetName("M1");
    curve->SetColor(clRed);
    TGraphRequest request;
    request.ProgramDir = dir;
    request.Width = 800;
    request.Height = 400;
    request.Start = start;
    request.End = end;
    const std::string png = EncodePng(*GetGraphBitmap(request, curves));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return png.empty() ? -1 : ms;
}

// A cold graph after evicting the files, then warm ones, in a child process
// that has parsed no day file yet.
void GraphRange(const char* label, const char* name, const std::string& dir, TDateTime start,
                TDateTime end, int warmRuns) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        int status = 0;
        waitpid(child, &status, 0);
        return;
    }
    Evict(dir);
    const double idle = bench::ResidentMegabytes();
    PeakMegabytes(true);
    const double cold = GraphMs(dir, start, end);
    std::vector<double> warm;
    for (int i = 0; i < warmRuns; ++i) {
        warm.push_back(GraphMs(dir, start, end));
    }
    const double peak = PeakMegabytes(false) - idle;
    std::sort(warm.begin(), warm.end());
    std::printf("graph %-8s %-10s cold %9.1f ms   warm median %9.1f ms   peak +%5.1f MB\n", label,
                name, cold, warm[warm.size() / 2], peak);
    std::fflush(stdout);
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[2] : "";
    const bool indexedGraphs = mode == "indexed-graphs";
    const bool graphs = mode == "graphs" || indexedGraphs;
    if (argc < 2 || argc > 3 || (argc == 3 && mode != "indexed" && mode != "warm" && !graphs)) {
        std::fprintf(stderr,
                     "usage: history_index_bench DIR [indexed|warm|graphs|indexed-graphs]\n");
        return 2;
    }
    const std::string dir = IncludeTrailingPathDelimiter(argv[1]);
    if (!DirectoryExists(dir + "Log/Monitor")) {
        const auto t0 = std::chrono::steady_clock::now();
        Generate(dir);
        std::printf("generated %d day files in %.1f s\n", kDays * 3,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const TDateTime last = kFirstDay + kDays - 1;
    struct TRange {
        const char* name;
        TDateTime start;
    };
    const TRange ranges[] = {
        {"day", last}, {"month", last - 29}, {"year", last - 364}, {"ten years", kFirstDay}};
    const TDateTime end = last + 1 - 1.0 / 86400000;

    // HOX_BENCH_RANGE=year (say) times that range alone, for a profiler.
    const char* only = std::getenv("HOX_BENCH_RANGE");
    auto runAll = [&](const char* label, int warmRuns, bool cold) {
        for (const TRange& r : ranges) {
            if (only != nullptr && std::string(only) != r.name) {
                continue;
            }
            double coldMs = -1.0;
            double peakKb = 0.0;
            const auto answer = [&] {
                ResetPeak();
                const double before = StatusKb("VmRSS:");
                const double ms = AnswerMs(dir, r.start, end);
                peakKb = std::max(peakKb, StatusKb("VmHWM:") - before);
                return ms;
            };
            if (cold) {
                Evict(dir);
                coldMs = answer();
            }
            // CPU time too: on a shared machine it varies less than the time
            // that passes.
            std::vector<double> warm;
            std::vector<double> warmCpu;
            for (int i = 0; i < warmRuns; ++i) {
                const double cpu = CpuSeconds();
                warm.push_back(answer());
                warmCpu.push_back((CpuSeconds() - cpu) * 1000);
            }
            std::sort(warm.begin(), warm.end());
            std::sort(warmCpu.begin(), warmCpu.end());
            const auto median = [](const std::vector<double>& v) {
                return v.empty() ? -1.0 : v[v.size() / 2];
            };
            std::printf(
                "%-8s %-10s cold %8.1f ms   warm median %7.1f ms, CPU %7.1f ms   peak +%.1f MB\n",
                label, r.name, coldMs, median(warm), median(warmCpu), peakKb / 1024);
            std::fflush(stdout);
        }
    };

    if (mode == "indexed" || mode == "warm") {
        runAll("indexed", mode == "warm" ? 41 : 7, mode == "indexed");
        return 0;
    }
    if (indexedGraphs) {
        for (const TRange& r : ranges) {
            GraphRange("indexed", r.name, dir, r.start, end, 7);
        }
        return 0;
    }
    if (graphs) {
        // The indexes are set aside for the raw graphs, and built when missing.
        const std::string index = dir + "Log/Index";
        const std::string aside = dir + "Log/Index.aside";
        std::filesystem::remove_all(aside);
        if (DirectoryExists(index)) {
            std::filesystem::rename(index, aside);
        }
        for (const TRange& r : ranges) {
            GraphRange("raw", r.name, dir, r.start, end, 3);
        }
        if (DirectoryExists(aside)) {
            std::filesystem::rename(aside, index);
        } else {
            for (const TIndexMonth& month : ListIndexMonths(dir, last + 1)) {
                RebuildMonthIndex(dir, month);
            }
        }
        for (const TRange& r : ranges) {
            GraphRange("indexed", r.name, dir, r.start, end, 7);
        }
        return 0;
    }
    std::filesystem::remove_all(dir + "Log/Index");
    runAll("raw", 3, true);

    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    size_t months = 0;
    for (const TIndexMonth& month : ListIndexMonths(dir, last + 1)) {
        RebuildMonthIndex(dir, month);
        ++months;
    }
    std::printf("built %zu month indexes in %.1f s wall, %.1f s CPU\n", months,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                CpuSeconds() - cpu0);
    const uint64_t days = DirBytes(dir + "Log/Monitor");
    const uint64_t indexes = DirBytes(dir + "Log/Index");
    std::printf("day files %.1f MB, indexes %.1f MB: %.2f %%\n", days / 1e6, indexes / 1e6,
                100.0 * static_cast<double>(indexes) / static_cast<double>(days));
    runAll("indexed", 7, true);
    return 0;
}
