// hoxmondata.conf that cannot be used, at start and on a real SIGHUP: the
// polls and the day files never depend on it, a reload keeps what runs, and
// a web server that needs a login stays off rather than serving without one.

#include <gtest/gtest.h>

#include <csignal>

#include "e2e/pages_data_service.h"
#include "e2e/service_fixture.h"
#include "http/login_users.h"
#include "http/password_hash.h"

namespace hox::e2e {
namespace {

using namespace std::chrono_literals;

const char* const kData = "{\"Data\":[{\"Index\":12,\"Wert\":655}]}";
// A poll is due every ten seconds; one more comes within this.
constexpr auto kNextPoll = 13s;

class ConfigReload : public TServiceFixture {
  protected:
    ConfigReload() {
        WriteSettings([](TSettings& s) { s.SetLoggedMonitors({12}); });
    }
    void WriteConf(const std::string& text) const {
        ReplaceFileBytes(Dir() + "hoxmondata.conf", text);
    }
    void WriteUsers() const {
        TLoginUsers users;
        users.Set("owner", HashPassword("geheim", {1, 8192}));
        users.Save(Dir() + "users");
    }
    // The bytes of every day file of monitor 12.
    uintmax_t DayFileBytes() const {
        uintmax_t bytes = 0;
        if (!std::filesystem::exists(Dir() + "Log")) {
            return 0;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Dir() + "Log")) {
            if (entry.is_regular_file()) {
                bytes += entry.file_size();
            }
        }
        return bytes;
    }
    // Whether the day files grow past `bytes` within a few seconds: a poll's
    // sample reaches them a little after its request.
    bool WaitForDayFileBytesAbove(uintmax_t bytes) const {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (DayFileBytes() <= bytes) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    TFakeDataService FData{kData};
};

TEST_F(ConfigReload, AFileThatCannotBeUsedChangesNothingOnReload) {
    WriteUsers();
    const std::string conf = "[auth]\nusers_file = \"users\"\nallow_without_login = []\n";
    WriteConf(conf);
    ASSERT_NE(Start(FData.ComSvrArgs()), 0);
    ASSERT_TRUE(FData.WaitForRequests(1, kNextPoll));

    WriteConf(conf + "[metrics]\nenabled = \"yes\"\n");
    const int polled = FData.Requests();
    Process().Signal(SIGHUP);
    EXPECT_TRUE(WaitForLog("reload: " + Dir() +
                           "hoxmondata.conf: line 5: metrics.enabled: wants true or false; the "
                           "service goes on with the configuration it had"));
    // The same server on the same port, still asking for the login.
    std::optional<TAnswer> a = Get("/");
    ASSERT_TRUE(a) << "the web server went down";
    EXPECT_EQ(a->Status, 403);
    EXPECT_TRUE(FData.WaitForRequests(polled + 1, kNextPoll)) << "the polls stopped";
    EXPECT_TRUE(WaitForDayFileBytesAbove(0));
    const uintmax_t logged = DayFileBytes();

    // Mended, the file is taken.
    WriteConf(conf + "[metrics]\nenabled = true\n");
    Process().Signal(SIGHUP);
    EXPECT_NE(WaitForListening(2), 0);
    EXPECT_TRUE(FData.WaitForRequests(FData.Requests() + 1, kNextPoll));
    EXPECT_TRUE(WaitForDayFileBytesAbove(logged));
}

// At start, whatever keeps the web server from serving with the login it was
// asked for keeps it off; the polls and the day files go on.
TEST_F(ConfigReload, AtStartTheWebServerStaysOffAndTheLoggingGoesOn) {
    struct TCase {
        std::string Conf;
        std::string Says;
    };
    for (const TCase& c : {
             TCase{"[auth]\nusers_file = \"missing\"\n", "line 2: auth.users_file: "},
             TCase{"[http]\nlisten = [\"300.1.2.3\"]\n", "\"300.1.2.3\" is no IP address"},
             TCase{"[http]\ntls_cert = \"users\"\ntls_key = \"users\"\n",
                   "line 2: http.tls_cert: "},
         }) {
        SCOPED_TRACE(c.Conf);
        WriteUsers();
        WriteConf(c.Conf);
        std::filesystem::remove_all(Dir() + "Log");
        Launch(FData.ComSvrArgs());
        ASSERT_TRUE(WaitForLog("web server not started: " + Dir() + "hoxmondata.conf: "));
        EXPECT_TRUE(WaitForLog(c.Says));
        EXPECT_TRUE(WaitForLog("polls and day files go on"));
        const int polled = FData.Requests();
        EXPECT_TRUE(FData.WaitForRequests(polled + 1, kNextPoll)) << "no poll";
        EXPECT_TRUE(WaitForDayFileBytesAbove(0)) << "no sample in the day file";
        Process().Signal(SIGTERM);
        ASSERT_TRUE(Process().WaitExit(5s));
    }
}

}  // namespace
}  // namespace hox::e2e
