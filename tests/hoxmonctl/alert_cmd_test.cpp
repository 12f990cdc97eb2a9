// hoxmonctl alert test as the owner runs it: the real program on a program
// directory of the test, against a local webhook receiver, one that fails,
// and a real broker (mosquitto) with a subscriber.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/json.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/temp_dir.h"
#include "support/webhook_sink.h"

namespace hox {
namespace {

test::TProgramResult Hoxmonctl(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(HOX_BIN_DIR) + "/hoxmonctl");
    return test::RunProgram(args);
}

TEST(AlertCommand, SendsATestThroughEveryChannelAndSaysWhichWorked) {
    test::TempDir dir;
    dir.Write("monitorlist.json",
              R"({"SH": [{"Index": 20, "Name": "Puffer", "Faktor": 0.5, "Einheit": 1}]})");
    test::TWebhookSink good;
    test::TWebhookSink bad;
    bad.SetStatus(503);
    test::TMosquittoBroker broker;
    test::TMqttSubscriber sub(broker.Port());
    dir.Write("hoxmondata.conf",
              "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(broker.Port()) +
                  "\n[[alert]]\nname = \"buffer-cold\"\nmonitor = 20\nbelow = 35\n"
                  "[notify]\nwebhook = [\"" +
                  good.Url("/hook?token=abc") + "\", \"" + bad.Url("/other") + "\"]\n");

    const test::TProgramResult r = Hoxmonctl({"alert", "test", "buffer-cold", "--dir", dir.Path()});
    EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
    const std::string good0 = "127.0.0.1:" + std::to_string(good.Port());
    const std::string bad0 = "127.0.0.1:" + std::to_string(bad.Port());
    EXPECT_EQ(r.Stdout, "MQTT (127.0.0.1:" + std::to_string(broker.Port()) + "): ok\n" +
                            "webhook 1 (http://" + good0 + "): ok\n" + "webhook 2 (http://" + bad0 +
                            "): POST http://" + bad0 + "/... answered 503 Service Unavailable\n");
    ASSERT_EQ(good.Accepted().size(), 1u);
    const TJsonValue json = ParseJson(good.Accepted()[0].Body).value();
    EXPECT_EQ(json["alert"], "buffer-cold");
    EXPECT_EQ(json["state"], "firing");
    EXPECT_EQ(json["message"], "Test: Puffer unter 35 \u00B0");
    const std::optional<std::string> payload = sub.Payload("hoxmon/alert/buffer-cold/test");
    ASSERT_TRUE(payload) << sub.Lines();
    EXPECT_EQ(ParseJson(*payload).value()["message"], "Test: Puffer unter 35 \u00B0");
    EXPECT_EQ(sub.Lines().find("|hoxmon/alert/buffer-cold|"), std::string::npos);

    // Once the webhook that failed works, every channel did.
    bad.SetStatus(200);
    EXPECT_EQ(Hoxmonctl({"alert", "test", "data-service-silent", "--dir", dir.Path()}).ExitCode, 0);
    EXPECT_EQ(ParseJson(bad.Accepted().back().Body).value()["alert"], "data-service-silent");

    const test::TProgramResult unknown =
        Hoxmonctl({"alert", "test", "buffer-warm", "--dir", dir.Path()});
    EXPECT_EQ(unknown.ExitCode, 2);
    EXPECT_NE(unknown.Stderr.find("no alert \"buffer-warm\""), std::string::npos) << unknown.Stderr;
}

TEST(AlertCommand, WithoutChannelsThereIsNothingToTest) {
    test::TempDir dir;
    const test::TProgramResult r =
        Hoxmonctl({"alert", "test", "data-service-silent", "--dir", dir.Path()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Stdout, "alert data-service-silent: no channel in [notify] or [mqtt] to test\n");
}

}  // namespace
}  // namespace hox
