// RunCommandLine on Windows with real child processes: hoxchild.exe, built
// beside this program, and the system's cmd.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/service_host.h"
#include "os/process.h"
#include "os/win32_util.h"

namespace hox {
namespace {

std::string Child() {
    const std::string self = ExecutablePath();
    return self.substr(0, self.find_last_of('\\') + 1) + "hoxchild.exe";
}

TEST(WindowsProcess, ArgumentsArriveUnchangedWithoutAShell) {
    // Blanks, quotes, trailing backslashes, shell characters and text beyond
    // ASCII: each must reach the child as the one argument it was.
    const std::vector<std::string> args = {
        "plain",         "two words",  "",
        "quote\"inside", "trailing\\", "back\\\\slashes\\\" quote",
        "a & b | c > d", "%PATH%",     "\xC3\xA4\xE2\x82\xAC"};
    std::vector<std::string> command = {Child(), "args"};
    command.insert(command.end(), args.begin(), args.end());
    TCommandResult result;
    ASSERT_TRUE(RunCommandLine(command, "", result));
    std::string expected;
    for (const std::string& a : args) {
        expected += a + "\n";
    }
    EXPECT_EQ(result.Output, expected);
    EXPECT_EQ(result.ExitStatus, 0);
    EXPECT_FALSE(result.TimedOut);
}

TEST(WindowsProcess, BothOutputsAreDrainedAtOnce) {
    // Far more than a pipe buffer on each output: a reader that waited for
    // one output to end would hang the child on the other.
    TCommandResult result;
    ASSERT_TRUE(RunCommandLine({Child(), "both", "1048576"}, "", result));
    EXPECT_EQ(result.Output, std::string(1048576, 'o'));
    EXPECT_EQ(result.ErrorOutput.size(), TCommandLimits{}.MaxErrorBytes);
    EXPECT_EQ(result.ErrorOutput.find_first_not_of('e'), std::string::npos);
    EXPECT_FALSE(result.OutputCut);
}

TEST(WindowsProcess, ExitCodesAndTheWorkingDirectory) {
    TCommandResult result;
    ASSERT_TRUE(RunCommandLine({Child(), "exit", "42"}, "", result));
    EXPECT_EQ(result.ExitStatus, 42);

    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    std::string dir = temp;
    ASSERT_TRUE(RunCommandLine({Child(), "cwd"}, dir, result));
    if (dir.back() == '\\') {
        dir.pop_back();
    }
    EXPECT_EQ(result.Output, dir);
}

TEST(WindowsProcess, CmdRunsWithTheDocumentAsItsArgument) {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::string cmd = win32::Narrow(std::wstring_view(system, n)) + "\\cmd.exe";
    TCommandResult result;
    ASSERT_TRUE(RunCommandLine({cmd, "/c", "echo", "hello"}, "", result));
    EXPECT_EQ(result.Output, "hello\r\n");
    EXPECT_EQ(result.ExitStatus, 0);
}

TEST(WindowsProcess, LimitsEndTheChild) {
    TCommandLimits limits;
    limits.TimeLimit = std::chrono::milliseconds(200);
    TCommandResult result;
    ASSERT_TRUE(RunCommandLine({Child(), "sleep", "60000"}, "", result, limits));
    EXPECT_TRUE(result.TimedOut);
    EXPECT_EQ(result.Output, "");

    TCommandLimits small;
    small.MaxOutputBytes = 10000;
    ASSERT_TRUE(RunCommandLine({Child(), "both", "10485760"}, "", result, small));
    EXPECT_TRUE(result.OutputCut);
    EXPECT_EQ(result.Output.size(), 10000u);
}

TEST(WindowsProcess, WhatCannotStartIsRefused) {
    TCommandResult result;
    result.Output = "untouched";
    EXPECT_FALSE(RunCommandLine({}, "", result));
    EXPECT_FALSE(RunCommandLine({"C:\\no\\such\\program.exe"}, "", result));
    EXPECT_FALSE(RunCommandLine({Child(), "exit", "0"}, "C:\\no\\such\\directory", result));
    EXPECT_EQ(result.Output, "untouched");
}

}  // namespace
}  // namespace hox
