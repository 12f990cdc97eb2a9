// The service host and module: the instance name switch, the host's own
// switches, and the systemd unit that -install writes and -uninstall removes
// (the last through the real program on a temporary unit directory).
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/service_fixture.h"
#include "host/service_host.h"
#include "os/errors.h"
#include "service/service_module.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using e2e::RunProgram;
using e2e::ServiceProgram;
using e2e::TProgramResult;

// Each case goes through FindCmdLineSwitch and through TServiceModule, so the finder and the names
// the module derives must agree.
TEST(NameSwitch, FinderFormsAndModuleNames) {
    struct TCase {
        std::vector<std::string> params;
        bool found;
        std::string value;
    };
    // The cases show the rules: either prefix and any case, a value attached with or without one
    // colon ("-name::x" keeps ":x", "-namespace" yields "space"), a next argument starting with -
    // or / not taken so the value stays empty, the first of two switches winning, and "--name" or
    // "-nam" not matching.
    const TCase cases[] = {
        {{"-name", "Keller"}, true, "Keller"},
        {{"/NAME", "Keller"}, true, "Keller"},
        {{"-NaMe", "Keller"}, true, "Keller"},
        {{"-name:Keller"}, true, "Keller"},
        {{"-nameKeller"}, true, "Keller"},
        {{"-namespace"}, true, "space"},
        {{"-name::x"}, true, ":x"},
        {{"-name", "-install"}, true, ""},
        {{"-name", "/x"}, true, ""},
        {{"-name"}, true, ""},
        {{"-name:"}, true, ""},
        {{"-install", "-name", "Keller"}, true, "Keller"},
        {{"-name", "Keller", "-name", "Other"}, true, "Keller"},
        {{"-name", ""}, true, ""},
        {{}, false, ""},
        {{"Keller"}, false, ""},
        {{"-nam", "Keller"}, false, ""},
        {{"--name", "Keller"}, false, ""},
        {{"name", "Keller"}, false, ""},
    };
    for (const TCase& c : cases) {
        std::string joined;
        for (const std::string& p : c.params) {
            joined += "[" + p + "]";
        }
        // The sentinel shows that a found switch always overwrites the value, even with the empty
        // string.
        std::string value = "untouched";
        EXPECT_EQ(FindCmdLineSwitch(c.params, "name", value), c.found) << joined;
        if (c.found) {
            EXPECT_EQ(value, c.value) << joined;
        }
        TServiceModule module(c.params);
        // An empty value means no instance, so the module keeps the bare names.
        bool instance = !c.value.empty();
        EXPECT_EQ(module.InstanceName(), c.value) << joined;
        // For "Keller" the names become HOXMonData_Keller and HOX-Mon-Data(Keller).
        EXPECT_EQ(module.Name(), instance ? "HOXMonData_" + c.value : "HOXMonData") << joined;
        EXPECT_EQ(module.DisplayName(), instance ? "HOX-Mon-Data(" + c.value + ")" : "HOX-Mon-Data")
            << joined;
    }
}

TEST(NameSwitch, ReportsWhereTheSwitchStandsAndWhatItTook) {
    // Both outputs start at 99 so that a call leaving them unset fails the checks.
    size_t at = 99, consumed = 99;
    std::string value;
    ASSERT_TRUE(FindCmdLineSwitch({"-x", "-name", "Keller"}, "name", value, &at, &consumed));
    // With a separate value the switch at index 1 takes two parameters; attached as "-name:Keller"
    // it takes only its own, at index 0, and the trailing "y" is not counted.
    EXPECT_EQ(at, 1u);
    EXPECT_EQ(consumed, 2u);
    ASSERT_TRUE(FindCmdLineSwitch({"-name:Keller", "y"}, "name", value, &at, &consumed));
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(consumed, 1u);
}

TEST(ComSvrSwitch, AddressFormsAndMistakes) {
    struct TCase {
        std::vector<std::string> params;
        bool valid;
        std::string host;
        int32_t port;
    };
    const TCase cases[] = {
        {{}, true, "127.0.0.1", 9997},
        {{"-comsvr", "127.0.0.1:9998"}, true, "127.0.0.1", 9998},
        {{"/COMSVR:10.0.0.7:80"}, true, "10.0.0.7", 80},
        {{"-comsvr", "[::1]:9997"}, true, "::1", 9997},
        {{"-comsvr", "boiler.local:65535"}, true, "boiler.local", 65535},
        {{"-name", "Keller", "-comsvr", "localhost:1"}, true, "localhost", 1},
        {{"-comsvr"}, false, "", 0},
        {{"-comsvr", "127.0.0.1"}, false, "", 0},
        {{"-comsvr", ":9997"}, false, "", 0},
        {{"-comsvr", "127.0.0.1:0"}, false, "", 0},
        {{"-comsvr", "127.0.0.1:65536"}, false, "", 0},
        {{"-comsvr", "127.0.0.1:+80"}, false, "", 0},
        {{"-comsvr", "::1:9997"}, false, "", 0},
        {{"-comsvr", "[127.0.0.1]:9997"}, false, "", 0},
        {{"-comsvr", "a b:9997"}, false, "", 0},
        {{"-comsvr", "evil\r\nX:1"}, false, "", 0},
        {{"-comsvr", "user@host:1"}, false, "", 0},
        {{"-comsvr", "127.0.0.1:9997", "-comsvr", "127.0.0.1:9998"}, false, "", 0},
        {{"-bogus"}, false, "", 0},
    };
    for (const TCase& c : cases) {
        std::string joined;
        for (const std::string& p : c.params) {
            joined += "[" + p + "]";
        }
        // Invalid cases stop at the throw; no module is built for them.
        if (!c.valid) {
            EXPECT_THROW(ParseModuleParams(c.params, true), EError) << joined;
            continue;
        }
        TServiceParams p = ParseModuleParams(c.params, true);
        EXPECT_EQ(p.ComSvrHost, c.host) << joined;
        EXPECT_EQ(p.ComSvrPort, c.port) << joined;
        // Among the valid cases only the empty list omits -comsvr, and none ends with "Keller", so
        // this expects ComSvrGiven false just for that one.
        EXPECT_EQ(p.ComSvrGiven, !c.params.empty() && c.params.back() != "Keller") << joined;
        // The module must arrive at the same address as ParseModuleParams.
        TServiceModule module(c.params);
        EXPECT_EQ(module.ComSvrHost(), c.host) << joined;
        EXPECT_EQ(module.ComSvrPort(), c.port) << joined;
    }
}

TEST(ServiceOptions, HostSwitchesInAnyCaseAndEitherPrefix) {
    // Host switches match in any case with - or /, taking their values from the next argument;
    // switches the host does not know, here -name Keller, pass through in order to ModuleParams.
    TServiceOptions o = ParseServiceOptions(
        {"/INSTALL", "-Silent", "-name", "Keller", "-DIR", "/srv/hox", "/unitdir", "/tmp/u"});
    EXPECT_TRUE(o.Install);
    EXPECT_FALSE(o.Uninstall);
    EXPECT_TRUE(o.Silent);
    EXPECT_EQ(o.Dir, "/srv/hox");
    EXPECT_EQ(o.UnitDir, "/tmp/u");
    EXPECT_EQ(o.ModuleParams, (std::vector<std::string>{"-name", "Keller"}));

    EXPECT_TRUE(ParseServiceOptions({"-uninstall"}).Uninstall);
    EXPECT_TRUE(ParseServiceOptions({"--help"}).Help);
    EXPECT_TRUE(ParseServiceOptions({"/?"}).Help);
    // With no -unitdir the unit goes to the system unit directory.
    EXPECT_EQ(ParseServiceOptions({}).UnitDir, "/etc/systemd/system");
    // -dir with no value, and -install together with -uninstall, are usage errors.
    EXPECT_THROW(ParseServiceOptions({"-dir"}), EError);
    EXPECT_THROW(ParseServiceOptions({"-install", "-uninstall"}), EError);
}

TEST(ServiceUnit, CommandLineIsQuotedForSystemd) {
    TServiceUnit unit;
    unit.Name = "HOXMonData_Keller";
    unit.DisplayName = "HOX-Mon-Data(Keller)";
    // The arguments hold a space, a percent sign and double quotes to exercise systemd quoting.
    unit.ExecStart = {"/opt/hox mon/hoxmondata", "-dir", "/srv/100%\"x\"", "-name", "Keller"};
    unit.ProgramDir = "/srv/100%\"x\"/";
    std::string text = ServiceUnitText(unit);
    // Arguments with a space or quote are wrapped in double quotes, inner quotes get a backslash
    // and % is doubled, while plain arguments such as -name stay bare.
    EXPECT_NE(text.find("\nExecStart=\"/opt/hox mon/hoxmondata\" -dir \"/srv/100%%\\\"x\\\"\" "
                        "-name Keller\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nDescription=HOX-Mon-Data(Keller)\n"), std::string::npos);
    EXPECT_NE(text.find("\nRestart=on-failure\n"), std::string::npos);
    // Without a User, neither a User nor a Group line is written.
    EXPECT_EQ(text.find("\nUser="), std::string::npos);
    EXPECT_EQ(text.find("\nGroup="), std::string::npos);
    // Run as root it keeps root's rights: no capability bounding set.
    EXPECT_EQ(text.find("Capabilit"), std::string::npos) << text;

    // A newline inside an argument cannot go into the one-line ExecStart, so ServiceUnitText
    // throws.
    unit.ExecStart.back() = "Kel\nler";
    EXPECT_THROW(ServiceUnitText(unit), EError);
}

TEST(ServiceUnit, HardenedToItsProgramDirectory) {
    TServiceUnit unit;
    unit.Name = "HOXMonData";
    unit.DisplayName = "HOX-Mon-Data";
    unit.ExecStart = {"/opt/hoxmondata/hoxmondata", "-dir", "/opt/hoxmondata/"};
    unit.ProgramDir = "/opt/hoxmondata/";
    // Setting User also yields a Group line of the same name.
    unit.User = "hoxmon";
    std::string text = ServiceUnitText(unit);
    // The leading and trailing newlines make each entry match a whole line, not part of another
    // key.
    for (const char* line : {"[Unit]\n",
                             "\nAfter=network.target\n",
                             "\n[Service]\nType=simple\n",
                             "\nUser=hoxmon\nGroup=hoxmon\n",
                             "\nExecStart=/opt/hoxmondata/hoxmondata -dir /opt/hoxmondata/\n",
                             "\nExecReload=/bin/kill -HUP $MAINPID\n",
                             "\nRestart=on-failure\n",
                             "\nRestartSec=5\n",
                             "\nTimeoutStopSec=10\n",
                             "\nUMask=0027\n",
                             "\nLimitNOFILE=32768\n",
                             "\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n",
                             "\nCapabilityBoundingSet=CAP_NET_BIND_SERVICE\n",
                             "\nNoNewPrivileges=yes\n",
                             "\nProtectSystem=strict\n",
                             "\nReadWritePaths=/opt/hoxmondata/\n",
                             "\nProtectHome=yes\n",
                             "\nPrivateTmp=yes\n",
                             "\nPrivateDevices=yes\n",
                             "\nProtectKernelTunables=yes\n",
                             "\nProtectKernelModules=yes\n",
                             "\nProtectKernelLogs=yes\n",
                             "\nProtectControlGroups=yes\n",
                             "\nProtectClock=yes\n",
                             "\nProtectHostname=yes\n",
                             "\nRestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n",
                             "\nRestrictNamespaces=yes\n",
                             "\nRestrictRealtime=yes\n",
                             "\nRestrictSUIDSGID=yes\n",
                             "\nLockPersonality=yes\n",
                             "\nSystemCallArchitectures=native\n",
                             "\n[Install]\nWantedBy=multi-user.target\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }

    // A home directory stays readable, or the program directory below it
    // would be hidden.
    unit.ProgramDir = "/home/pi/hox/";
    text = ServiceUnitText(unit);
    // Under /home, ProtectHome is relaxed to read-only while the program directory stays writable.
    EXPECT_NE(text.find("\nProtectHome=read-only\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nReadWritePaths=/home/pi/hox/\n"), std::string::npos) << text;
}

TEST(ServiceUnit, NamesThatCanBeUnitFiles) {
    // Letters, digits, _, -, . and : pass; since dots pass, the slashes are what refuse the second
    // name, and a space or @ is refused too.
    EXPECT_TRUE(IsValidUnitName("HOXMonData_Keller-2.a:b"));
    EXPECT_FALSE(IsValidUnitName(""));
    EXPECT_FALSE(IsValidUnitName("HOXMonData_../../x"));
    EXPECT_FALSE(IsValidUnitName("HOXMonData_a b"));
    EXPECT_FALSE(IsValidUnitName("HOXMonData_a@b"));
}

// The real program writes and removes its unit in a temporary directory.
class InstallTest : public ::testing::Test {
  protected:
    std::string UnitFile(const std::string& name) const { return FDir.Path() + "/" + name; }
    // Every run appends -unitdir with the temporary directory, so the real program never writes
    // into the system unit directory.
    TProgramResult Run(std::vector<std::string> args) const {
        args.insert(args.begin(), ServiceProgram());
        args.push_back("-unitdir");
        args.push_back(FDir.Path());
        return RunProgram(args);
    }
    // Returns the text after "\nExecStart=" up to the next newline, or empty when the unit has no
    // such line.
    static std::string ExecStartOf(const std::string& unit) {
        size_t at = unit.find("\nExecStart=");
        if (at == std::string::npos) {
            return {};
        }
        // Skips the 11 characters of "\nExecStart=": one newline and the ten of "ExecStart=".
        at += 11;
        // Without a closing newline find gives npos and substr clamps the length, returning the
        // rest of the text.
        return unit.substr(at, unit.find('\n', at) - at);
    }
    // The unit is expected to hold the program's canonical path, so the comparison resolves links
    // and relative parts too.
    static std::string Exe() { return std::filesystem::canonical(ServiceProgram()).string(); }

    test::TempDir FDir;
};

TEST_F(InstallTest, NamedInstanceCarriesItsNameInTheCommandLine) {
    // Install prints the unit name; the silent uninstall below prints nothing.
    TProgramResult r = Run({"-install", "-name", "Keller"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("HOXMonData_Keller"), std::string::npos);
    std::string unit = ReadFileBytes(UnitFile("HOXMonData_Keller.service"));
    EXPECT_EQ(ExecStartOf(unit), Exe() + " -name Keller");
    EXPECT_NE(unit.find("\nDescription=HOX-Mon-Data(Keller)\n"), std::string::npos);
    EXPECT_NE(unit.find("\nWantedBy=multi-user.target\n"), std::string::npos);

    // Other spellings of the switches, "/UNINSTALL" and "-name:Keller", must reach the same unit.
    r = Run({"/UNINSTALL", "-silent", "-name:Keller"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    EXPECT_FALSE(std::filesystem::exists(UnitFile("HOXMonData_Keller.service")));

    // A second uninstall finds no unit file, exits 1 and names the file in stderr.
    r = Run({"-uninstall", "-name", "Keller"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Stderr.find("HOXMonData_Keller.service"), std::string::npos);
}

TEST_F(InstallTest, WithoutNameTheCommandLineIsTheProgramAlone) {
    TProgramResult r = Run({"-Install", "-Silent"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    std::string unit = ReadFileBytes(UnitFile("HOXMonData.service"));
    // With no instance and no other switches ExecStart is only the program's path.
    EXPECT_EQ(ExecStartOf(unit), Exe());
    EXPECT_NE(unit.find("\nDescription=HOX-Mon-Data\n"), std::string::npos);
}

TEST_F(InstallTest, ProgramDirectoryGoesIntoTheUnit) {
    TProgramResult r = Run({"-install", "-silent", "-dir", "/srv/hox", "-name", "Keller"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    std::string unit = ReadFileBytes(UnitFile("HOXMonData_Keller.service"));
    // The directory gains a trailing slash and also becomes the unit's ReadWritePaths.
    EXPECT_EQ(ExecStartOf(unit), Exe() + " -dir /srv/hox/ -name Keller");
    EXPECT_NE(unit.find("\nReadWritePaths=/srv/hox/\n"), std::string::npos);
    EXPECT_NE(unit.find("\nProtectSystem=strict\n"), std::string::npos);
    EXPECT_NE(unit.find("\nExecReload=/bin/kill -HUP $MAINPID\n"), std::string::npos);
}

TEST_F(InstallTest, DataServiceAddressGoesIntoTheUnit) {
    TProgramResult r = Run({"-install", "-silent", "-comsvr", "[::1]:9000", "-name", "Keller"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    std::string unit = ReadFileBytes(UnitFile("HOXMonData_Keller.service"));
    // The address was given before -name but is written after it, and in quotes.
    EXPECT_EQ(ExecStartOf(unit), Exe() + " -name Keller -comsvr \"[::1]:9000\"");

    // An address without a port is a usage error, exit 2, and no unit is written.
    r = Run({"-install", "-comsvr", "127.0.0.1"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Stderr.find("-comsvr wants HOST:PORT"), std::string::npos) << r.Stderr;
    EXPECT_FALSE(std::filesystem::exists(UnitFile("HOXMonData.service")));
}

TEST_F(InstallTest, InstanceNameThatCannotBeAFileNameIsRefused) {
    // The name would form a path out of the unit directory; the program exits 1 and writes
    // nothing, inside the directory or above it.
    TProgramResult r = Run({"-install", "-name", "../../evil"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(std::filesystem::is_empty(FDir.Path()));
    EXPECT_FALSE(std::filesystem::exists(FDir.Path() + "/../../evil.service"));
}

// Runs the program itself: help exits 0, while an unknown switch, a stray word, -dir without value
// and an out-of-range port each exit 2.
TEST(ProgramCommandLine, HelpAndUsageErrors) {
    TProgramResult help = RunProgram({ServiceProgram(), "--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Stdout.find("-install"), std::string::npos);
    EXPECT_NE(help.Stdout.find("SIGUSR1"), std::string::npos);

    TProgramResult unknown = RunProgram({ServiceProgram(), "-name", "Keller", "-bogus"});
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_NE(unknown.Stderr.find("-bogus"), std::string::npos);

    TProgramResult stray = RunProgram({ServiceProgram(), "Keller"});
    EXPECT_EQ(stray.ExitCode, 2);

    TProgramResult noDir = RunProgram({ServiceProgram(), "-dir"});
    EXPECT_EQ(noDir.ExitCode, 2);

    TProgramResult badAddress = RunProgram({ServiceProgram(), "-comsvr", "127.0.0.1:99999"});
    EXPECT_EQ(badAddress.ExitCode, 2);
    // The refused address is echoed in stderr, and the help text shows the -comsvr HOST:PORT form.
    EXPECT_NE(badAddress.Stderr.find("127.0.0.1:99999"), std::string::npos);
    EXPECT_NE(help.Stdout.find("-comsvr HOST:PORT"), std::string::npos);
}

}  // namespace
}  // namespace hox
