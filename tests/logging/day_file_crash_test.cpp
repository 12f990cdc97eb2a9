// Kills a logging child process with SIGKILL at random moments and checks
// after every kill that each day file loads and holds every sample of every
// AddEntry the child completed, plus at most the one it was killed in.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logging/day_file.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

const char* const kChild = HOX_BIN_DIR "/day_file_crash_child";
constexpr int kMonitors = 4;

struct TChild {
    pid_t pid = -1;
    int reports = -1;  // read end of the child's stdout
};

TChild Spawn(const std::string& dir, int run, int calls) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const std::string runText = std::to_string(run);
    const std::string callsText = std::to_string(calls);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        if (calls > 0)
            ::execl(kChild, kChild, dir.c_str(), runText.c_str(), callsText.c_str(), nullptr);
        else
            ::execl(kChild, kChild, dir.c_str(), runText.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// Reads one report; false at the end of the pipe.
bool ReadReport(int fd) {
    int32_t call = 0;
    size_t got = 0;
    while (got < sizeof call) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&call) + got, sizeof call - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A day file must hold, in order, the values of every completed call of every
// run, and after each run's calls at most the value of the interrupted one.
void CheckFile(const std::string& path, const std::vector<int>& completed) {
    SCOPED_TRACE(path);
    TDayLog list;
    ASSERT_NO_THROW(list.LoadFromFile(path, true));
    size_t pos = 0;
    for (size_t r = 0; r < completed.size(); ++r) {
        const double base = (r + 1) * 100000.0;
        for (int call = 1; call <= completed[r]; ++call) {
            ASSERT_LT(pos, static_cast<size_t>(list.Count()))
                << "run " << r + 1 << " call " << call;
            ASSERT_EQ(list.Items(static_cast<int>(pos)).Value(), base + call);
            ++pos;
        }
        if (pos < static_cast<size_t>(list.Count()) &&
            list.Items(static_cast<int>(pos)).Value() == base + completed[r] + 1)
            ++pos;
    }
    EXPECT_EQ(pos, static_cast<size_t>(list.Count()));
}

TEST(CrashTest, KilledLoggingLosesNoCompletedSample) {
    test::TempDir dir;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const TDateTime day = EncodeDate(2024, 3, 10);
    std::vector<int> completed;

    for (int run = 1; run <= 50; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TChild child = Spawn(dir.Dir(), run, 0);
        ASSERT_GT(child.pid, 0);
        const int wanted = std::uniform_int_distribution<int>(0, 6)(random);
        int reports = 0;
        while (reports < wanted && ReadReport(child.reports))
            ++reports;
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        ::kill(child.pid, SIGKILL);
        while (ReadReport(child.reports))
            ++reports;
        ::close(child.reports);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
        completed.push_back(reports);
        for (int m = 1; m <= kMonitors; ++m)
            CheckFile(DayFileName(dir.Dir(), m, day), completed);
        if (HasFatalFailure())
            return;
    }

    // A last run that ends normally leaves each file exactly as the
    // whole-file writer lays it down.
    TChild last = Spawn(dir.Dir(), 51, 3);
    int reports = 0;
    while (ReadReport(last.reports))
        ++reports;
    ::close(last.reports);
    int status = 0;
    ::waitpid(last.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    completed.push_back(reports);
    for (int m = 1; m <= kMonitors; ++m) {
        const std::string path = DayFileName(dir.Dir(), m, day);
        CheckFile(path, completed);
        TDayLog list;
        list.LoadFromFile(path, true);
        list.SaveToFile(dir.Dir() + "whole.log");
        EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(dir.Dir() + "whole.log"));
    }
}

}  // namespace
}  // namespace hox
