// The backfill of a forwarding target: day files of MONITORS monitors over
// DAYS days (8,640 samples a day, generated into DIR on the first run and
// kept) sent through one TForwarder to the remote-write URL, timed by the
// wall clock and by this process's CPU (the forwarder's thread is all that
// works in it).
//   forward_bench DIR URL [MONITORS [DAYS]]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "formats/datetime.h"
#include "integrations/forwarder.h"
#include "logging/day_file.h"
#include "os/file.h"

namespace {

using namespace hox;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The days before today; a boiler's values move slowly, like these.
uint64_t Generate(const std::string& dir, int monitors, int days) {
    const int64_t today = static_cast<int64_t>(Now());
    uint64_t total = 0;
    for (int m = 1; m <= monitors; ++m) {
        for (int64_t day = today - days; day < today; ++day) {
            const std::string file = DayFileName(dir, m, static_cast<TDateTime>(day));
            total += 8640;
            if (FileExists(file)) {
                continue;
            }
            TDayLog log;
            log.SetDate(static_cast<TDateTime>(day));
            log.SetMIndex(m);
            for (int i = 0; i < 8640; ++i) {
                log.Add(TLogSample(static_cast<TDateTime>(day) + i * 10 / 86400.0, m,
                                   20.0 + m + (i % 600) * 0.1));
            }
            log.SaveToFile(file);
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: forward_bench DIR URL [MONITORS [DAYS]]\n");
        return 2;
    }
    std::string dir = argv[1];
    if (dir.back() != '/') {
        dir += '/';
    }
    const int monitors = argc > 3 ? std::atoi(argv[3]) : 50;
    const int days = argc > 4 ? std::atoi(argv[4]) : 7;
    const uint64_t total = Generate(dir, monitors, days);
    std::remove((ForwardFileStem(dir, argv[2]) + ".cursor").c_str());

    TForwardSetup setup;
    setup.Target.Url = argv[2];
    setup.Target.MaxRate = 100000000;
    setup.Base = dir;
    setup.Instance = "bench";
    for (int m = 1; m <= monitors; ++m) {
        setup.Monitors[m] = {"Monitor " + std::to_string(m), "\u00B0C"};
        setup.Logged.push_back(m);
    }
    setup.Log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };

    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    TForwarder forwarder(setup);
    while (forwarder.Status().Sent < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf(
        "samples %llu  wall %.1f s  %.0f samples/s  cpu %.1f s  %.3f cpu s per million  "
        "%.0f samples per cpu second\n",
        static_cast<unsigned long long>(total), wall, static_cast<double>(total) / wall, cpu,
        cpu / (static_cast<double>(total) / 1e6), static_cast<double>(total) / cpu);
    return 0;
}
