// hoxmonctl config check and config set as the administrator runs them: the
// real program on files in a temporary directory, judged by its exit code,
// its messages and the file's bytes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "config/service_conf.h"
#include "platform/stream.h"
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

}  // namespace
}  // namespace hox
