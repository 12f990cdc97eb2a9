// The logging child of the crash test: logs monitors 1..4 under DIR with the
// logging thread, one AddEntry after another, and reports the number of each
// completed call as four bytes on stdout. Values are RUN * 100000 + call.
// Usage: day_file_crash_child DIR RUN [CALLS]; without CALLS it runs until killed.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "logging/log_thread.h"

int main(int argc, char** argv) {
    using namespace hox;
    if (argc < 3)
        return 2;
    const std::string dir = argv[1];
    const int run = std::atoi(argv[2]);
    const int calls = argc > 3 ? std::atoi(argv[3]) : 0;

    // One fixed day, whatever the wall clock says.
    TLogThread thread(dir, {1, 2}, [] { return EncodeDate(2024, 3, 10) + TimeOf(Now()); });
    thread.Start();
    if (!thread.WaitReady(std::chrono::seconds(10)))
        return 3;

    TMonitorList monitors;
    for (int index = 1; index <= 4; ++index) {
        auto m = std::make_unique<TMonitor>();
        m->SetMIndex(index);
        m->SetFactor(1.0);
        monitors.Add(std::move(m));
    }
    for (int32_t call = 1; calls == 0 || call <= calls; ++call) {
        for (int i = 0; i < monitors.Count(); ++i)
            monitors.Items(i)->SetValue(run * 100000.0 + call);
        thread.AddEntry(monitors);
        if (::write(STDOUT_FILENO, &call, sizeof call) != sizeof call)
            return 4;
    }
    return thread.Stop(std::chrono::milliseconds(500)) ? 0 : 5;
}
