/*
 * Runs real child processes through RunCommandLine and checks what comes back in TCommandResult:
 * the captured outputs, the exit status, and the flags for a time limit or a cut output. The Sh
 * helper lets a shell script stand in for the child, so each test states the child's behaviour in
 * one line. Further tests cover start failures, outputs larger than a pipe, killing at the limit,
 * and what the child must not inherit.
 */
#include "os/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

// Runs the script with "sh" as $0, so the extra strings become $1 onward, and fails the test when
// the command cannot even start.
TCommandResult Sh(const std::string& script, const TCommandLimits& limits = {},
                  const std::vector<std::string>& extra = {}, const std::string& workDir = "/") {
    std::vector<std::string> args{"/bin/sh", "-c", script, "sh"};
    args.insert(args.end(), extra.begin(), extra.end());
    TCommandResult result;
    EXPECT_TRUE(RunCommandLine(args, workDir, result, limits));
    return result;
}

TEST(RunCommandLine, ArgumentsReachTheChildAsTheyAreWithoutAShell) {
    TCommandResult r =
        Sh("printf '[%s]\\n' \"$@\"", {}, {"a b", "$HOME", "'q'", "x;y", "*", "", "\xC3\xA4"});
    EXPECT_EQ(r.Output, "[a b]\n[$HOME]\n['q']\n[x;y]\n[*]\n[]\n[\xC3\xA4]\n");
    EXPECT_EQ(r.ErrorOutput, "");
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_FALSE(r.TimedOut);
}

TEST(RunCommandLine, WorkingDirectoryStandardInputAndErrorOutput) {
    test::TempDir dir;
    // cat adds nothing to Output, so the child's standard input gives end of file at once rather
    // than blocking.
    TCommandResult r = Sh("pwd; cat; echo oops >&2; exit 3", {}, {}, dir.Path());
    // The directory is resolved before comparing, because the shell prints the directory it
    // actually runs in.
    EXPECT_EQ(r.Output, std::filesystem::canonical(dir.Path()).string() + "\n");
    EXPECT_EQ(r.ErrorOutput, "oops\n");
    EXPECT_EQ(r.ExitStatus, 3);
}

TEST(RunCommandLine, FailingToStartLeavesTheResultAlone) {
    test::TempDir dir;
    // Write leaves the file without execute permission, so starting it must fail like a missing
    // file.
    std::string notExecutable = dir.Write("script.sh", "#!/bin/sh\necho hi\n");
    TCommandResult r;
    r.Output = "untouched";
    EXPECT_FALSE(RunCommandLine({dir.Path() + "/missing"}, dir.Path(), r));
    EXPECT_FALSE(RunCommandLine({notExecutable}, dir.Path(), r));
    EXPECT_FALSE(RunCommandLine({"/bin/sh", "-c", "true"}, dir.Path() + "/missing", r));
    EXPECT_FALSE(RunCommandLine({"sh", "-c", "true"}, dir.Path(), r));  // no PATH search
    EXPECT_FALSE(RunCommandLine({}, dir.Path(), r));
    // Every failure above returned false before writing anything into r.
    EXPECT_EQ(r.Output, "untouched");
}

TEST(RunCommandLine, MegabytesOnBothOutputsDoNotBlock) {
    // Far more than a pipe holds, on the error output before anything on the
    // standard output, then both interleaved.
    TCommandResult r =
        Sh("head -c 4000000 /dev/zero >&2; echo first;"
           "i=0; while [ $i -lt 40 ]; do head -c 100000 /dev/zero; head -c 100000 /dev/zero >&2;"
           "i=$((i+1)); done; echo last");
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitStatus, 0);
    // "first" and its newline are 6 bytes, the loop writes 40 times 100000 bytes, and "last" with
    // its newline is 5.
    ASSERT_EQ(r.Output.size(), 6u + 4000000u + 5u);
    EXPECT_EQ(r.Output.substr(0, 6), "first\n");
    EXPECT_EQ(r.Output.substr(r.Output.size() - 5), "last\n");
    // The error output totals 8000000 bytes; only the first MaxErrorBytes are kept, while the exit
    // status of 0 shows the child still ran to its end.
    EXPECT_EQ(r.ErrorOutput.size(), TCommandLimits{}.MaxErrorBytes);
}

TEST(RunCommandLine, AChildThatHangsIsKilledAtTheLimitWithWhatItWrote) {
    TCommandLimits limits;
    limits.TimeLimit = 300ms;
    auto start = std::chrono::steady_clock::now();
    // exec makes sleep the shell's own process, so the kill at the limit hits the process that
    // holds the output.
    TCommandResult r = Sh("echo partial; exec sleep 60", limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(r.TimedOut);
    EXPECT_EQ(r.Output, "partial\n");
    // A child ended by a signal reports 128 plus the signal number.
    EXPECT_EQ(r.ExitStatus, 128 + SIGKILL);
}

// Treats a missing /proc entry as ended; the state letter follows the closing parenthesis of the
// command name.
bool ProcessGone(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    // A zombie waiting for its new parent has ended too.
    return line.find(") Z ") != std::string::npos;
}

TEST(RunCommandLine, WhatTheChildStartedEndsWithItAtTheLimit) {
    TCommandLimits limits;
    limits.TimeLimit = 300ms;
    // The shell ends at once, its background sleep keeps the output open.
    TCommandResult r = Sh("sleep 60 & echo $!", limits);
    EXPECT_TRUE(r.TimedOut);
    ASSERT_FALSE(r.Output.empty());
    // Drops the newline after the pid that echo printed.
    std::string pid = r.Output.substr(0, r.Output.size() - 1);
    // Polls every 10 ms for up to 5 seconds, since the kill may land shortly after RunCommandLine
    // returns.
    for (int i = 0; i < 500 && !ProcessGone(pid); ++i) {
        usleep(10000);
    }
    EXPECT_TRUE(ProcessGone(pid)) << pid;
}

TEST(RunCommandLine, OutputBeyondTheLimitEndsTheChild) {
    TCommandLimits limits;
    limits.MaxOutputBytes = 1000;
    TCommandResult r = Sh("head -c 100000 /dev/zero; exec sleep 60", limits);
    EXPECT_TRUE(r.OutputCut);
    EXPECT_FALSE(r.TimedOut);
    // Output holds exactly the first 1000 bytes, and the child was ended for the cut, not by the
    // time limit.
    EXPECT_EQ(r.Output, std::string(1000, '\0'));
}

TEST(RunCommandLine, TheChildInheritsNoOtherDescriptorAndNoBlockedSignal) {
    int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 3);
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &old);
    // $$ is the shell, and exec keeps the same process for grep, so both checks look at one child;
    // a blocked mask prints as all zeros.
    TCommandResult r = Sh("[ -e /proc/$$/fd/" + std::to_string(leaked) +
                          " ] && echo open || echo closed; exec grep SigBlk /proc/self/status");
    // The mask is restored only after the child has been started with SIGTERM blocked in this
    // thread.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(leaked);
    EXPECT_EQ(r.Output, "closed\nSigBlk:\t0000000000000000\n");
}

}  // namespace
}  // namespace hox
