// hoxmonctl config check and config set as the administrator runs them: the
// real program on files in a temporary directory, judged by its exit code,
// its messages and the file's bytes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/service_conf.h"
#include "http/login_users.h"
#include "http/password_hash.h"
#include "os/stream.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TProgramResult;

TProgramResult Hoxmonctl(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(HOX_BIN_DIR) + "/hoxmonctl");
    return test::RunProgram(args);
}

class ConfigCommand : public ::testing::Test {
  protected:
    void Write(const std::string& text) const { FDir.Write("hoxmondata.conf", text); }
    std::string Read() const { return ReadFileBytes(FPath); }

    test::TempDir FDir;
    std::string FPath = FDir.Dir() + "hoxmondata.conf";
};

TEST_F(ConfigCommand, CheckSaysWhatAFileEnablesOrNamesEveryProblem) {
    Write("[mqtt]\nhost = \"broker.lan\"\n[metrics]\nenabled = true\n");
    TProgramResult r = Hoxmonctl({"config", "check", FPath});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("mqtt: broker broker.lan port 1883"), std::string::npos) << r.Stdout;
    EXPECT_NE(r.Stdout.find("metrics: on /metrics"), std::string::npos) << r.Stdout;

    Write("[mqtt]\nport = 0\nhots = \"b\"\n[web]\n");
    r = Hoxmonctl({"config", "check", FPath});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Stdout, "");
    for (const char* problem :
         {"line 2: mqtt.port: wants an integer from 1 to 65535\n", "line 3: mqtt.hots: unknown key",
          "line 4: [web]: unknown section"}) {
        EXPECT_NE(r.Stderr.find(problem), std::string::npos) << r.Stderr;
    }

    EXPECT_EQ(Hoxmonctl({"config", "check", FDir.Dir() + "missing.conf"}).ExitCode, 1);
}

// Alert rules are checked against the monitor list beside the file.
TEST_F(ConfigCommand, CheckSaysWhichAlertsGoWhereAndNamesUnknownMonitors) {
    FDir.Write("monitorlist.json",
               R"({"SH": [{"Index": 20, "Name": "Puffer", "Faktor": 0.5, "Einheit": 1}]})");
    const std::string rule = "[[alert]]\nname = \"buffer-cold\"\nmonitor = 20\nbelow = 35.0\n";
    Write(rule + "[notify]\nwebhook = [\"https://ntfy.example/hox\"]\nformat = \"ntfy\"\n");
    TProgramResult r = Hoxmonctl({"config", "check", FPath});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("alerts: 1 rule (buffer-cold); built in: data service silent, day "
                            "files unwritten, monitor silent; silent after 5m, at most one "
                            "notification per alert in 10m\n"),
              std::string::npos)
        << r.Stdout;
    EXPECT_NE(r.Stdout.find("notify: /api/alerts, 1 webhook as ntfy, MQTT off (no [mqtt] host), "
                            "mail off"),
              std::string::npos)
        << r.Stdout;

    Write("[alerts]\nmonitor_silent = false\n" + rule +
          "[[alert]]\nname = \"b\"\nmonitor = 7\n"
          "above = 1\n");
    r = Hoxmonctl({"config", "check", FPath});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Stderr.find("line 9: alert.b.monitor: monitorlist.json has no monitor 7"),
              std::string::npos)
        << r.Stderr;
}

TEST_F(ConfigCommand, CheckSaysWhereSamplesAreForwardedAndWarnsOfReadableLogins) {
    Write(
        "[[forward]]\nurl = \"http://db:8428/api/v1/write\"\nlabels = { site = \"h12\" }\n"
        "[[forward]]\nurl = \"https://influx/write?db=hox&u=a&p=b\"\nprotocol = \"influx\"\n"
        "history = \"new\"\nbearer_token = \"tk\"\n");
    ASSERT_EQ(::chmod(FPath.c_str(), 0644), 0);
    TProgramResult r = Hoxmonctl({"config", "check", FPath});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stdout.find("forward: every sample to http://db:8428/api/v1/write as prometheus, "
                            "history all, at most 200000 samples/s, labels site=h12\n"),
              std::string::npos)
        << r.Stdout;
    EXPECT_NE(r.Stdout.find("forward: every sample to https://influx/write as influx, history "
                            "new, at most 200000 samples/s, bearer token\n"),
              std::string::npos)
        << r.Stdout;
    EXPECT_NE(r.Stderr.find("holds the login of a [[forward]] target"), std::string::npos)
        << r.Stderr;

    Write("[[forward]]\nprotocol = \"influx\"\n");
    r = Hoxmonctl({"config", "check", FPath});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Stderr.find("line 1: forward: needs a url"), std::string::npos) << r.Stderr;
}

TEST_F(ConfigCommand, SetKeepsCommentsModeAndOwner) {
    const std::string before = "# where the values go\n[mqtt]\nhost = \"old\" # the NAS\n";
    Write(before);
    ASSERT_EQ(::chmod(FPath.c_str(), 0640), 0);
    const TProgramResult r =
        Hoxmonctl({"config", "set", FPath, "mqtt.host=broker.lan", "mqtt.password=geheim"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(Read(),
              "# where the values go\n[mqtt]\nhost = \"broker.lan\" # the NAS\n"
              "password = \"geheim\"\n");
    struct stat st {};
    ASSERT_EQ(::stat(FPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Others cannot read this password: no warning.
    EXPECT_EQ(r.Stderr, "");
}

TEST_F(ConfigCommand, SetRefusesBadKeysAndValuesAndWritesNothing) {
    const std::string before = "[mqtt]\nhost = \"b\" # mine\n";
    Write(before);
    const std::vector<std::vector<std::string>> cases = {
        {"mqtt.port=0"},
        {"mqtt.hots=x"},
        {"mqtt.port=1884", "mqtt.qos=many"},
        {"nosection=1"},
    };
    for (const std::vector<std::string>& settings : cases) {
        std::vector<std::string> args = {"config", "set", FPath};
        args.insert(args.end(), settings.begin(), settings.end());
        const TProgramResult r = Hoxmonctl(args);
        EXPECT_EQ(r.ExitCode, 2) << settings.back();
        EXPECT_NE(r.Stderr.find("nothing written"), std::string::npos) << r.Stderr;
        EXPECT_EQ(Read(), before);
    }
    // A missing file is created only by a good setting.
    const std::string fresh = FDir.Dir() + "fresh.conf";
    EXPECT_EQ(Hoxmonctl({"config", "set", fresh, "mqtt.port=x"}).ExitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(Hoxmonctl({"config", "set", fresh, "metrics.enabled=yes"}).ExitCode, 0);
    EXPECT_TRUE(LoadServiceConf(fresh).Conf.Metrics.Enabled);
}

// "Valid" means the service takes the file: addresses are addresses, and the
// files [http] and [auth] name are opened and parsed as the web server would,
// relative to the file's folder.
TEST_F(ConfigCommand, CheckAndSetRefuseWhatTheServiceRefuses) {
    const TProgramResult made = test::RunProgram(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout", FDir.Dir() + "server.key",
         "-out", FDir.Dir() + "server.pem"});
    ASSERT_EQ(made.ExitCode, 0) << made.Stderr;
    TLoginUsers users;
    users.Set("owner", HashPassword("geheim", {1, 8192}));
    users.Save(FDir.Dir() + "users");
    FDir.Write("damaged-users", "owner\n");
    FDir.Write("not-a-key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");

    struct TCase {
        std::string Section;
        std::string Key;
        std::string Value;  // as TOML
        std::string Says;   // empty: valid
    };
    const std::vector<TCase> cases = {
        {"http", "listen", R"(["300.1.2.3"])", "\"300.1.2.3\" is no IP address"},
        {"http", "listen", R"(["127.0.0.1\""])", "is no IP address"},
        {"http", "listen", R"(["localhost"])", "is no IP address"},
        {"http", "listen", R"(["127.0.0.1", "::1"])", ""},
        {"auth", "allow_without_login", R"(["10.0.0.0/33"])", "is no IP address or CIDR range"},
        {"auth", "allow_without_login", R"(["localhost"])", "is no IP address or CIDR range"},
        {"auth", "allow_without_login", R"(["10.0.0.0/8", "fd00::/8", "::1"])", ""},
        {"auth", "users_file", R"("missing")", "auth.users_file: "},
        {"auth", "users_file", R"("damaged-users")", "line 1"},
        {"auth", "users_file", R"("users")", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Section + "." + c.Key + " = " + c.Value);
        Write("[" + c.Section + "]\n" + c.Key + " = " + c.Value + "\n");
        TProgramResult r = Hoxmonctl({"config", "check", FPath});
        if (c.Says.empty()) {
            EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
        } else {
            EXPECT_EQ(r.ExitCode, 2);
            EXPECT_NE(r.Stderr.find("line 2: " + c.Section + "." + c.Key + ": "), std::string::npos)
                << r.Stderr;
            EXPECT_NE(r.Stderr.find(c.Says), std::string::npos) << r.Stderr;
        }

        Write("# mine\n");
        r = Hoxmonctl({"config", "set", FPath, c.Section + "." + c.Key + "=" + c.Value});
        EXPECT_EQ(r.ExitCode, c.Says.empty() ? 0 : 2) << r.Stderr;
        if (!c.Says.empty()) {
            EXPECT_NE(r.Stderr.find(c.Says), std::string::npos) << r.Stderr;
            EXPECT_EQ(Read(), "# mine\n");
        }
    }

    // The certificate and key go together, so they are checked together.
    struct TTlsCase {
        std::string Cert;
        std::string Key;
        std::string Says;
    };
    for (const TTlsCase& c : {TTlsCase{"server.pem", "server.key", ""},
                              TTlsCase{"server.pem", "missing.key", "missing.key"},
                              TTlsCase{"missing.pem", "server.key", "missing.pem"},
                              TTlsCase{"server.pem", "not-a-key", "not-a-key"}}) {
        SCOPED_TRACE(c.Cert + " " + c.Key);
        Write("[http]\ntls_cert = \"" + c.Cert + "\"\ntls_key = \"" + c.Key + "\"\n");
        TProgramResult r = Hoxmonctl({"config", "check", FPath});
        EXPECT_EQ(r.ExitCode, c.Says.empty() ? 0 : 2) << r.Stderr;
        EXPECT_NE(r.Stderr.find(c.Says), std::string::npos) << r.Stderr;

        Write("");
        r = Hoxmonctl({"config", "set", FPath, "http.tls_cert=" + c.Cert, "http.tls_key=" + c.Key});
        EXPECT_EQ(r.ExitCode, c.Says.empty() ? 0 : 2) << r.Stderr;
        if (!c.Says.empty()) {
            EXPECT_EQ(Read(), "");
        }
    }
}

}  // namespace
}  // namespace hox
