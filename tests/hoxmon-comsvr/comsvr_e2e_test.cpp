// The bridge end to end: the real program on a pseudo-terminal that plays the
// boiler, and its HTTP answers on a free port.
#include <signal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "comsvr_child.h"
#include "config/settings.h"
#include "http/http_client.h"
#include "monitor/monitor_list.h"
#include "support/monitors.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using test::TComsvrChild;

// The boiler's end of the line.
using TBoiler = test::TPseudoTerminal;

// Monitors 12, 40 and 200 subscribed: length 10, checksum (10 + 8 + 12 + 8 +
// 40 + 8 + 200) mod 256 = 30.
const std::string kSubscribe = "{MC\x0A\x1E\x0A\x08\x00\x0C\x08\x00\x28\x08\x00\xC8}"s;
const std::string kCancel = "{ME\0\0}"s;

class ComsvrE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FLink = FDir + "/boiler";
        TMonitorList monitors;
        for (int32_t index : {12, 40, 200}) {
            test::AddMonitor(monitors, index, "", TUnit::Unknown, 0.1, 0.0);
        }
        monitors.SaveToJsonFile(FDir + "/monitorlist.json");
    }

    void WriteSettings(const std::function<void(TSettings&)>& change) {
        TSettings settings;
        settings.SetComport(FLink);
        change(settings);
        settings.SaveToFile(FDir + "/settings.dat");
    }
    // Points the Comport link at a pseudo-terminal, in one step.
    void PlugIn(const TBoiler& boiler) {
        const std::string fresh = FLink + ".new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(boiler.Path(), fresh);
        std::filesystem::rename(fresh, FLink);
    }
    std::vector<std::string> Args(std::vector<std::string> more) {
        std::vector<std::string> args = {"-dir", FDir, "--listen", "127.0.0.1:0", "--retry", "0.2"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    test::TempDir FTemp;
    std::string FDir = FTemp.Path();
    std::string FLink;
};

// Polls the document until it equals expected or 10 s have passed; returns
// the last one seen.
std::string AwaitDocument(uint16_t port, const std::string& expected) {
    std::string document;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        document = HttpGet("127.0.0.1", port, "/");
        if (document == expected) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return document;
}

TEST_F(ComsvrE2eTest, BridgesTheBoilerAndSurvivesItsLoss) {
    WriteSettings([](TSettings&) {});
    auto boiler = std::make_unique<TBoiler>();
    PlugIn(*boiler);
    TComsvrChild bridge(Args({"--silence", "1.5"}));
    const uint16_t port = bridge.Port();
    ASSERT_NE(port, 0) << bridge.Log();

    ASSERT_EQ(boiler->Receive(kSubscribe.size()), kSubscribe) << bridge.Log();
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/"), R"({"Data":[]})");

    // 12 = 655 / 10; 200 and 40 with value bytes >= 128. Cut in the middle,
    // noise before, between and after, and a message frame.
    const std::string values =
        "{MD\x0F\x00\x08\x00\x0C\x02\x8F\x08\x00\xC8\xFF\xFE\x08\x00\x28\x80\x00}"s;
    boiler->Send("\xFF\x00\x80garbage"s + values.substr(0, 9));
    std::this_thread::sleep_for(50ms);  // lets the bridge read the first half alone
    boiler->Send(values.substr(9) + "}}\xE4" + "{IM\x06\x00Sp\xFClen}"s);
    const std::string document = R"({"Data":[{"Index":12,"Wert":65.5},{"Index":200,"Wert":6553.4},)"
                                 R"({"Index":40,"Wert":3276.8}]})";
    EXPECT_EQ(AwaitDocument(port, document), document) << bridge.Log();
    EXPECT_NE(bridge.WaitForLog("boiler message: Spülen"), std::string::npos) << bridge.Log();

    // A frame whose "}" is not where its length says is dropped; the frame
    // behind it counts.
    boiler->Send("{MD\x05\x00\x08\x00\x28\x00\x01\x00}"s + "{MD\x05\x00\x08\x00\x0C\x00\x0C}"s);
    const std::string renewed = R"({"Data":[{"Index":12,"Wert":1.2},{"Index":200,"Wert":6553.4},)"
                                R"({"Index":40,"Wert":3276.8}]})";
    EXPECT_EQ(AwaitDocument(port, renewed), renewed);
    EXPECT_THROW(HttpGet("127.0.0.1", port, "/values"), EHttpClientError);

    // Silence: the bridge cancels, reopens the same device and subscribes again.
    EXPECT_EQ(boiler->Receive(kCancel.size() + kSubscribe.size()), kCancel + kSubscribe)
        << bridge.Log();

    // The adapter is pulled: the bridge notices, and subscribes again once a
    // device is back under the same name. Values stay until they age.
    size_t mark = bridge.Log().size();
    boiler->Unplug();
    ASSERT_NE(bridge.WaitForLog("went away", mark), std::string::npos) << bridge.Log();
    boiler = std::make_unique<TBoiler>();
    PlugIn(*boiler);
    ASSERT_EQ(boiler->Receive(kSubscribe.size()), kSubscribe) << bridge.Log();
    EXPECT_EQ(HttpGet("127.0.0.1", port, "/"), renewed);
    boiler->Send("{MD\x05\x00\x08\x00\x0C\x01\x00}"s);
    EXPECT_NE(bridge.WaitForLog("receiving frames again", mark), std::string::npos) << bridge.Log();

    // Stopping sends the cancel command.
    bridge.Signal(SIGTERM);
    EXPECT_EQ(boiler->Receive(kCancel.size()), kCancel) << bridge.Log();
    EXPECT_EQ(bridge.Wait(), 0) << bridge.Log();
    EXPECT_NE(bridge.Log().find("cancelled the subscription"), std::string::npos) << bridge.Log();
}

TEST_F(ComsvrE2eTest, ValuesAgeOut) {
    WriteSettings([](TSettings&) {});
    TBoiler boiler;
    PlugIn(boiler);
    TComsvrChild bridge(Args({"--max-age", "0.5"}));
    const uint16_t port = bridge.Port();
    ASSERT_NE(port, 0) << bridge.Log();
    ASSERT_EQ(boiler.Receive(kSubscribe.size()), kSubscribe);
    boiler.Send("{MD\x05\x00\x08\x00\x28\x00\x01}"s);
    const std::string one = R"({"Data":[{"Index":40,"Wert":0.1}]})";
    EXPECT_EQ(AwaitDocument(port, one), one);
    EXPECT_EQ(AwaitDocument(port, R"({"Data":[]})"), R"({"Data":[]})");
}

// The port is missing at start: logged once, opened once it appears.
TEST_F(ComsvrE2eTest, WaitsForThePort) {
    WriteSettings([](TSettings&) {});
    TComsvrChild bridge(Args({}));
    ASSERT_NE(bridge.Port(), 0) << bridge.Log();
    const size_t first = bridge.WaitForLog("trying again every");
    ASSERT_NE(first, std::string::npos) << bridge.Log();
    std::this_thread::sleep_for(1s);  // five retries
    TBoiler boiler;
    PlugIn(boiler);
    ASSERT_EQ(boiler.Receive(kSubscribe.size()), kSubscribe) << bridge.Log();
    EXPECT_EQ(bridge.WaitForLog("trying again every", first, 0ms), std::string::npos)
        << "one line for all retries:\n"
        << bridge.Log();
}

TEST_F(ComsvrE2eTest, UnusableSettingsStopTheStart) {
    WriteSettings([](TSettings& s) {
        s.SetComport("COM3");
        s.SetStopbits(sbOne5StopBits);
    });
    TComsvrChild bridge(Args({}));
    EXPECT_EQ(bridge.Wait(), 1);
    const std::string log = bridge.Log();
    EXPECT_NE(log.find("Windows port name"), std::string::npos) << log;
    EXPECT_NE(log.find("1.5 stop bits"), std::string::npos) << log;
}

TEST(ComsvrUsageTest, WrongUsage) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--listen", "192.0.2.1:9997"},
                                               {"--listen", "127.0.0.1"},
                                               {"--listen", "127.x1.0.1:9997"},
                                               {"--listen", "127.0.0.1:70000"},
                                               {"--max-age", "0"},
                                               {"--bogus"},
                                               {"-install"}}) {
        SCOPED_TRACE(args.back());
        TComsvrChild child(args);
        EXPECT_EQ(child.Wait(), 2) << child.Log();
    }
    TComsvrChild help({"--help"});
    EXPECT_EQ(help.Wait(), 0);
}

}  // namespace
}  // namespace hox
