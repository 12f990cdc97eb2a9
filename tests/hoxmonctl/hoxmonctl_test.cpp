// hoxmonctl as the administrator runs it: a child process on files in a
// temporary directory, judged by its exit code, its output and the file bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "os/stream.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TProgramResult;

class Hoxmonctl : public ::testing::Test {
  protected:
    // Every test works on settings.dat inside its own temporary directory, and that file does not
    // exist until a test writes it.
    void SetUp() override { FPath = FDir + "/settings.dat"; }

    TProgramResult Run(std::vector<std::string> args) {
        // The program's own path goes in front as argv[0], so callers pass only the hoxmonctl
        // arguments, e.g. {"settings", "show", FPath}.
        args.insert(args.begin(), std::string(HOX_BIN_DIR) + "/hoxmonctl");
        TProgramResult r = test::RunProgram(args);
        // A negative exit code stands for a run that did not end with a normal exit. ADD_FAILURE
        // records it without stopping the test, so the caller still gets the result.
        if (r.ExitCode < 0) {
            ADD_FAILURE() << "hoxmonctl did not run or exit normally";
        }
        return r;
    }

    test::TempDir FTemp;
    // This can be initialized from FTemp only because FTemp is declared first, and members are
    // built in declaration order.
    std::string FDir = FTemp.Path();
    std::string FPath;
};

TEST_F(Hoxmonctl, SetCreatesTheFileAndShowReadsItBack) {
    // These arguments show that set ignores key case (webserverport), trims spaces around list
    // items ("3, 7,12"), takes yes for a boolean and keeps non-ASCII text in LastComStr.
    const TProgramResult set = Run({"settings", "set", FPath, "webserverport=8080",
                                    "MonitorListe=3, 7,12", "Baudrate=115200", "Parity=prEven",
                                    "PathToPHP=/usr/bin/php", "DTR=yes", "LastComStr=Kessel 21°"});
    ASSERT_EQ(set.ExitCode, 0) << set.Stderr;
    EXPECT_EQ(set.Stderr, "");

    TSettings s;
    s.LoadFromFile(FPath);
    EXPECT_EQ(s.WebServerPort(), 8080);
    EXPECT_EQ(s.LoggedMonitors(), (TLoggedMonitors{3, 7, 12}));
    EXPECT_EQ(s.Baudrate(), br115200);
    EXPECT_EQ(s.Parity(), prEven);
    EXPECT_EQ(s.PathToPHP(), "/usr/bin/php");
    EXPECT_TRUE(s.DTR());
    EXPECT_EQ(s.XonChar(), 19);  // untouched settings keep their defaults

    // Byte-exact: the same as the service's own writer makes of these settings.
    TMemoryStream expected;
    s.SaveToStream(expected);
    EXPECT_EQ(ReadFileBytes(FPath), expected.Bytes());

    const TProgramResult show = Run({"settings", "show", FPath});
    ASSERT_EQ(show.ExitCode, 0) << show.Stderr;
    // Each expected line carries a newline before and after it, so a key matches only as a whole
    // line. For example, "\nComport=\n" proves the unset port is shown empty, not merely that some
    // key starting with Comport exists.
    for (const char* line :
         {"# ", "version 3\n", "\nComport=\n", "\nBaudrate=br115200\n", "\nDatabits=dbEight\n",
          "\nParity=prEven\n", "\nDTR=true\n", "\nRTS=false\n", "\nWebServerPort=8080\n",
          "\nMonitorListe=3,7,12\n", "\nLastComStr=Kessel 21°\n", "\nPathToPHP=/usr/bin/php\n",
          "\nFlowControl=fcNone\n", "\nXoffChar=17\n"}) {
        EXPECT_NE(show.Stdout.find(line), std::string::npos) << line << "\n" << show.Stdout;
    }
}

TEST_F(Hoxmonctl, SetChangesOnlyTheNamedSettings) {
    TSettings s;
    s.SetComport("COM3");
    s.SetWebServerPort(80);
    s.SetLoggedMonitors({1, 2});
    s.SaveToFile(FPath);

    // Setting one key rewrites the file byte for byte as the service would write the same settings
    // with only that key changed, so Comport and the monitor list survive.
    ASSERT_EQ(Run({"settings", "set", FPath, "WebServerPort=8080"}).ExitCode, 0);
    s.SetWebServerPort(8080);
    TMemoryStream expected;
    s.SaveToStream(expected);
    EXPECT_EQ(ReadFileBytes(FPath), expected.Bytes());

    // An empty MonitorListe clears the list, whereas an empty WebServerPort is refused with exit
    // 2.
    ASSERT_EQ(Run({"settings", "set", FPath, "MonitorListe="}).ExitCode, 0);
    TSettings t;
    t.LoadFromFile(FPath);
    EXPECT_TRUE(t.LoggedMonitors().empty());
    EXPECT_EQ(t.Comport(), "COM3");
}

TEST_F(Hoxmonctl, InvalidValuesExitTwoAndLeaveTheFileAlone) {
    TSettings s;
    s.SetWebServerPort(80);
    s.SaveToFile(FPath);
    const std::string before = ReadFileBytes(FPath);

    // Each case pairs a bad argument with the key its complaint must name. The old
    // ParityPeplaceChar spelling still expects the current spelling in stderr.
    const struct {
        std::string arg;
        std::string mentions;
    } cases[] = {
        {"Colour=red", "Colour"},
        {"WebServerPort=65536", "WebServerPort"},
        {"WebServerPort=-1", "WebServerPort"},
        {"WebServerPort=80x", "WebServerPort"},
        {"WebServerPort=", "WebServerPort"},
        {"Baudrate=19201", "Baudrate"},
        {"Parity=sometimes", "Parity"},
        {"DTR=maybe", "DTR"},
        {"XonChar=256", "XonChar"},
        {"ParityReplaceChar=256", "ParityReplaceChar"},
        {"ParityPeplaceChar=-1", "ParityReplaceChar"},
        {"MonitorListe=3,x,12", "MonitorListe"},
        {"MonitorListe=3,,12", "MonitorListe"},
        {"PathToPHP=/opt/\xE6\x97\xA5", "PathToPHP"},
        {"WebServerPort", "WebServerPort"},
    };
    // Exit 2 marks a bad argument, and comparing against the earlier bytes shows nothing was
    // written, not even the valid Comport=COM9 beside it. 65536 and -1 fall just outside a port,
    // 256 just outside a character code, and an empty item (3,,12) is refused even though a wholly
    // empty list is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        // A valid assignment beside the bad one is not written either.
        const TProgramResult r = Run({"settings", "set", FPath, "Comport=COM9", c.arg});
        EXPECT_EQ(r.ExitCode, 2);
        EXPECT_NE(r.Stderr.find(c.mentions), std::string::npos) << r.Stderr;
        EXPECT_EQ(ReadFileBytes(FPath), before);
    }
}

// The key was once shown misspelled; set still takes that spelling, and show
// and the complaints name the key as it is spelled now.
TEST_F(Hoxmonctl, TheOldParityReplaceCharKeyIsStillAccepted) {
    // Set creates the missing file from the old spelling, and loading it shows the value under
    // ParityReplaceChar.
    ASSERT_EQ(Run({"settings", "set", FPath, "ParityPeplaceChar=63"}).ExitCode, 0);
    TSettings s;
    s.LoadFromFile(FPath);
    EXPECT_EQ(s.ParityReplaceChar(), 63);

    // The current spelling, written in lower case, overwrites the same setting.
    ASSERT_EQ(Run({"settings", "set", FPath, "parityreplacechar=64"}).ExitCode, 0);
    TSettings t;
    t.LoadFromFile(FPath);
    EXPECT_EQ(t.ParityReplaceChar(), 64);

    const TProgramResult show = Run({"settings", "show", FPath});
    ASSERT_EQ(show.ExitCode, 0) << show.Stderr;
    EXPECT_NE(show.Stdout.find("\nParityReplaceChar=64\n"), std::string::npos) << show.Stdout;
    // show never prints the old spelling, though set --help still lists it.
    EXPECT_EQ(show.Stdout.find("Peplace"), std::string::npos) << show.Stdout;
}

// A refused value must not leave even an empty file behind when none existed.
TEST_F(Hoxmonctl, InvalidValueDoesNotCreateAMissingFile) {
    EXPECT_EQ(Run({"settings", "set", FPath, "WebServerPort=70000"}).ExitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(FPath));
}

TEST_F(Hoxmonctl, UsageErrorsExitTwo) {
    // Each case is malformed: no command, an unknown command or subcommand, show with no file or
    // two files, set without any KEY=VALUE, and check without a file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"settings"},
        {"settings", "erase", FPath},
        {"settings", "show"},
        {"settings", "show", FPath, FPath},
        {"settings", "set", FPath},
        {"monitors", "check"},
    };
    for (const auto& args : cases) {
        const TProgramResult r = Run(args);
        EXPECT_EQ(r.ExitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(r.Stderr, "") << testing::PrintToString(args);
    }
}

TEST_F(Hoxmonctl, HelpOnTheToolAndEachCommand) {
    // Help exits 0 and goes to stdout. Help on the settings group names the monitors command, so
    // it prints the whole tool's usage. set's help lists the keys, the baud names and the old key
    // spelling.
    const struct {
        std::vector<std::string> args;
        std::string mentions;
    } cases[] = {
        {{"--help"}, "settings set FILE KEY=VALUE"},
        {{"settings", "--help"}, "monitors check FILE"},
        {{"settings", "show", "--help"}, "Usage: hoxmonctl settings show FILE"},
        {{"settings", "set", "--help"}, "MonitorListe"},
        {{"settings", "set", "--help"}, "br19200"},
        {{"settings", "set", "--help"}, "ParityPeplaceChar"},
        {{"monitors", "check", "-h"}, "Usage: hoxmonctl monitors check FILE"},
    };
    for (const auto& c : cases) {
        const TProgramResult r = Run(c.args);
        EXPECT_EQ(r.ExitCode, 0) << testing::PrintToString(c.args);
        EXPECT_NE(r.Stdout.find(c.mentions), std::string::npos) << r.Stdout;
    }
}

TEST_F(Hoxmonctl, ShowDescribesOldAndDamagedFiles) {
    // A version-1 file with three bytes behind its last field.
    TSettings s;
    s.SetWebServerPort(8080);
    TMemoryStream record;
    s.SaveToStream(record);
    // The test takes the first 80 bytes of a current record with byte 0 set to 1 as a version-1
    // record, so it relies on byte 0 holding the version and on 80 bytes being that record's
    // length.
    std::string bytes = record.Bytes().substr(0, 80);
    bytes[0] = 1;
    // The three bytes "abc" behind the record are reported, yet show still exits 0 and prints the
    // fields.
    WriteFileBytes(FPath, bytes + "abc");
    TProgramResult r = Run({"settings", "show", FPath});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("version 1"), std::string::npos);
    EXPECT_NE(r.Stdout.find("3 bytes behind"), std::string::npos);
    EXPECT_NE(r.Stdout.find("WebServerPort=8080\n"), std::string::npos);

    // Fifty bytes end inside the record, so show exits 1 instead of printing partial fields.
    WriteFileBytes(FPath, bytes.substr(0, 50));
    r = Run({"settings", "show", FPath});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("damaged"), std::string::npos) << r.Stderr;
    // set refuses to build on a damaged file.
    EXPECT_EQ(Run({"settings", "set", FPath, "DTR=true"}).ExitCode, 1);
    // After the refused set, the damaged bytes are exactly as they were.
    EXPECT_EQ(ReadFileBytes(FPath), bytes.substr(0, 50));

    // A missing file is a failure with exit 1, not a usage error.
    r = Run({"settings", "show", FDir + "/none.dat"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("no such file"), std::string::npos);
}

TEST_F(Hoxmonctl, SetIntoAMissingDirectoryFails) {
    const TProgramResult r = Run({"settings", "set", FDir + "/nope/settings.dat", "DTR=1"});
    // A missing parent directory is a failure with exit 1, not a usage error with exit 2; set does
    // not create directories.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("does not exist"), std::string::npos) << r.Stderr;
}

TEST_F(Hoxmonctl, SetWithABareNameWritesIntoTheWorkingDirectory) {
    const auto cwd = std::filesystem::current_path();
    // The child inherits the test's working directory, so the bare name lands in FDir.
    std::filesystem::current_path(FDir);
    const TProgramResult r = Run({"settings", "set", "settings.dat", "WebServerPort=81"});
    // The working directory is restored before the ASSERT below, which would otherwise return
    // early and leave every later test running in FDir.
    std::filesystem::current_path(cwd);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    TSettings s;
    s.LoadFromFile(FPath);
    EXPECT_EQ(s.WebServerPort(), 81);
}

TEST_F(Hoxmonctl, MonitorsCheckListsTheMonitors) {
    const std::string list = FDir + "/monitorlist.json";
    // The list has CRLF line ends, index 12 twice, an unknown unit kind 9, a name holding a byte
    // outside ASCII, and a third entry with no Faktor or Einheit.
    WriteFileBytes(list,
                   "{\r\n    \"SH\": [\r\n        {\"Index\": 12, \"Name\": \"Kessel\", "
                   "\"Faktor\": 0.1, \"Einheit\": 1},\r\n        {\"Index\": 7, \"Name\": "
                   "\"Au\xDF"
                   "en\", \"Faktor\": 1, \"Einheit\": 9},\r\n"
                   "        {\"Index\": 12, \"Name\": \"Zweiter\"}\r\n    ]\r\n}\r\n");
    const TProgramResult r = Run({"monitors", "check", list});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    // All three entries count, the duplicate too, and the problems go to stderr as warnings while
    // the exit stays 0. Rows right-align the index in five columns, and an unknown unit is shown
    // as its number followed by "(no unit)".
    EXPECT_NE(r.Stdout.find("3 monitors"), std::string::npos) << r.Stdout;
    EXPECT_NE(r.Stdout.find("   12  Kessel   ehGrad       0.1\n"), std::string::npos) << r.Stdout;
    EXPECT_NE(r.Stdout.find("    7  Außen    9 (no unit)  1\n"), std::string::npos) << r.Stdout;
    EXPECT_NE(r.Stderr.find("index 12 is given 2 times"), std::string::npos) << r.Stderr;
    EXPECT_NE(r.Stderr.find("unknown unit kind 9"), std::string::npos) << r.Stderr;
}

TEST_F(Hoxmonctl, MonitorsCheckSaysWhatIsWrong) {
    const std::string list = FDir + "/monitorlist.json";
    // Each text is written to the list file and must fail with exit 1. The cases cover broken
    // JSON, a wrong top-level shape, a missing or non-array SH, and entries with wrongly typed
    // fields, which are named by their 1-based position (Index 3.5 is monitor 3).
    const struct {
        std::string text;
        std::string mentions;
    } cases[] = {
        {"{\"SH\": [", "not valid JSON"},
        {"{}", "no \"SH\""},
        {"[1, 2]", "not a JSON object"},
        {"{\"SH\": {}}", "not an array"},
        {"{\"SH\": [{\"Index\": 1}, {\"Index\": 2}, {\"Index\": 3.5}]}", "monitor 3"},
        {"{\"SH\": [{\"Faktor\": \"x\"}]}", "monitor 1"},
        {"{\"SH\": [{}" +
             [] {
                 std::string more;
                 // This adds 100000 empty entries after the first, 100001 in all, one more than
                 // the cap.
                 for (int i = 0; i < 100000; ++i) {
                     more += ",{}";
                 }
                 return more;
             }() +
             "]}",
         ": 100001 monitors, more than the 100000 a list may hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFileBytes(list, c.text);
        const TProgramResult r = Run({"monitors", "check", list});
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_NE(r.Stderr.find(c.mentions), std::string::npos) << r.Stderr;
    }
    // A missing list file exits 1, the same as a bad one.
    const TProgramResult missing = Run({"monitors", "check", FDir + "/none.json"});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_NE(missing.Stderr.find("no such file"), std::string::npos);
}

}  // namespace
}  // namespace hox
