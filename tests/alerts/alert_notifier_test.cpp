// The channels of alerts with real parts: webhooks posted to a local HTTPS
// receiver whose certificates the openssl tool made, and MQTT through a real
// broker (mosquitto) and subscriber (mosquitto_sub).
#include "alerts/alert_notifier.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alerts/alert_text.h"
#include "formats/json.h"
#include "integrations/mqtt_publisher.h"
#include "monitor/monitor_list.h"
#include "support/certificates.h"
#include "support/log_lines.h"
#include "support/monitors.h"
#include "support/mosquitto_broker.h"
#include "support/temp_dir.h"
#include "support/webhook_sink.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

using test::TLogLines;

// One spell of monitor 20: both changes share Since. The firing comes 600 s after it with 33.5,
// the resolve 1200 s after it with 38.5.
TAlertChange BufferCold(bool firing) {
    TAlertChange change;
    change.Alert = "buffer-cold";
    change.Firing = firing;
    change.Since = TAlertTime(std::chrono::seconds(1'800'000'000));
    change.Time = change.Since + std::chrono::seconds(firing ? 600 : 1200);
    change.Monitor = 20;
    change.MonitorName = "Puffer oben";
    change.Value = firing ? 33.5 : 38.5;
    change.Unit = "\u00B0";
    change.Message = "Puffer unter 35 \u00B0C";
    return change;
}

// Quick pauses, so that a retry comes at once.
const TAlertNotifier::TTiming kQuick{10ms, 50ms, 24h};

// Each test gets certificates made by the openssl tool and a log that collects the notifier's
// lines.
class AlertNotifierTest : public ::testing::Test {
  protected:
    test::TCertificates FCerts;
    TLogLines FLog;
};

// One sink receives both formats; before is taken per format so that each must add exactly one
// accepted request.
TEST_F(AlertNotifierTest, PostsTheDocumentOrTheNtfyMessageOverHttpsWithTheHeaders) {
    test::TWebhookSink sink(FCerts.Path("server.crt"), FCerts.Path("server.key"));
    for (const char* format : {"json", "ntfy"}) {
        SCOPED_TRACE(format);
        TNotifyConf conf;
        conf.Webhooks = {sink.Url("/hoxmon-8Jd2k?auth=tk_1")};
        // Headers are given as "Name: value" text, with or without a space after the colon; both
        // must arrive with the value alone.
        conf.Headers = {"Authorization: Bearer tk_2", "X-Kessel:keller"};
        conf.Format = format;
        conf.CaFile = FCerts.Path("ca.crt");
        const size_t before = sink.Accepted().size();
        {
            // WaitIdle inside the scope makes sure the post is finished before the notifier is
            // destroyed.
            TAlertNotifier notifier(conf, "keller", nullptr, FLog.Sink(), kQuick);
            notifier.Send({BufferCold(true)});
            ASSERT_TRUE(notifier.WaitIdle(20s));
        }
        ASSERT_EQ(sink.Accepted().size(), before + 1);
        test::TWebhookSink::TRequest got = sink.Accepted().back();
        EXPECT_EQ(got.Method, "POST");
        EXPECT_EQ(got.Target, "/hoxmon-8Jd2k?auth=tk_1");
        EXPECT_EQ(got.Headers["Authorization"], "Bearer tk_2");
        EXPECT_EQ(got.Headers["X-Kessel"], "keller");
        // json posts the alert document itself; ntfy posts plain text, with title, tags and
        // priority carried as headers.
        if (std::string(format) == "json") {
            EXPECT_EQ(got.Headers["Content-Type"], "application/json");
            const std::optional<TJsonValue> json = ParseJson(got.Body);
            ASSERT_TRUE(json) << got.Body;
            EXPECT_EQ(*json, AlertDocument(BufferCold(true), "keller"));
            EXPECT_EQ((*json)["state"], "firing");
        } else {
            EXPECT_EQ(got.Headers["Content-Type"], "text/plain; charset=utf-8");
            EXPECT_EQ(got.Headers["Title"], "Alarm: buffer-cold (keller)");
            EXPECT_EQ(got.Headers["Tags"], "warning");
            EXPECT_EQ(got.Headers["Priority"], "high");
            EXPECT_EQ(got.Body, NtfyMessage(BufferCold(true), "keller").Body);
        }
    }
    // A delivery that succeeds at the first attempt writes nothing to the log.
    EXPECT_EQ(FLog.All(), "");
}

// A webhook that fails keeps its notifications in order and tries the first
// again until it goes; each is delivered once, and the log says it once
// each way, without the address's path, query or the headers.
TEST_F(AlertNotifierTest, ChannelDownThenBackIsRetriedAndDeliveredOnceInOrder) {
    test::TWebhookSink sink(FCerts.Path("server.crt"), FCerts.Path("server.key"));
    sink.SetStatus(503);
    TNotifyConf conf;
    conf.Webhooks = {sink.Url("/hoxmon-8Jd2k?auth=tk_1")};
    conf.Headers = {"Authorization: Bearer tk_2"};
    conf.CaFile = FCerts.Path("ca.crt");
    {
        TAlertNotifier notifier(conf, "", nullptr, FLog.Sink(), kQuick);
        notifier.Send({BufferCold(true)});
        notifier.Send({BufferCold(false)});
        // Five requests mean the firing has been tried and refused several times; WaitIdle(0ms)
        // returning false shows both are still queued.
        ASSERT_TRUE(sink.WaitForRequests(5));
        EXPECT_FALSE(notifier.WaitIdle(0ms));
        // Once the receiver answers 200, the queue drains in order.
        sink.SetStatus(200);
        ASSERT_TRUE(notifier.WaitIdle(20s));
    }
    const std::vector<test::TWebhookSink::TRequest> accepted = sink.Accepted();
    ASSERT_EQ(accepted.size(), 2u);
    EXPECT_EQ(ParseJson(accepted[0].Body).value()["state"], "firing");
    EXPECT_EQ(ParseJson(accepted[1].Body).value()["state"], "resolved");
    // The resolve waited behind the firing: it went once, last.
    const std::vector<test::TWebhookSink::TRequest> requests = sink.Requests();
    // At least five refused tries plus the accepted firing and the resolve. Every request but the
    // last carries the firing, so the resolve was never tried before the firing went.
    ASSERT_GE(requests.size(), 6u);
    for (size_t i = 0; i + 1 < requests.size(); ++i) {
        EXPECT_EQ(ParseJson(requests[i].Body).value()["state"], "firing") << i;
    }
    const std::string port = std::to_string(sink.Port());
    // Two log lines, however many retries there were: the failure once, with path and query
    // shortened to "/..." and no header values, then the recovery.
    EXPECT_EQ(FLog.All(),
              "alerts: webhook 1 (https://127.0.0.1:" + port + "): POST https://127.0.0.1:" + port +
                  "/... answered 503 Service Unavailable; trying again for up to a day\n"
                  "alerts: webhook 1 (https://127.0.0.1:" +
                  port + ") delivers again\n");
}

// What cannot be delivered is given up after its time, said once.
TEST_F(AlertNotifierTest, UndeliverableIsGivenUpAfterItsTime) {
    test::TWebhookSink sink(FCerts.Path("server.crt"), FCerts.Path("server.key"));
    struct TCase {
        const char* What;
        std::string Url;
        std::string CaFile;
        const char* Says;
    };
    // Two ways to fail: a receiver certificate the given CA file does not verify, and a loopback
    // port with nobody listening.
    const TCase cases[] = {
        {"a certificate of another CA", sink.Url("/hook"), FCerts.Path("other.crt"),
         "no TLS connection"},
        {"nobody listening", "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/",
         "", "Cannot connect"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TLogLines log;
        TNotifyConf conf;
        conf.Webhooks = {c.Url};
        conf.CaFile = c.CaFile;
        // The third duration of the timing is 300 ms, so the give-up comes within the test.
        TAlertNotifier notifier(conf, "", nullptr, log.Sink(), {10ms, 20ms, 300ms});
        notifier.Send({BufferCold(true), BufferCold(false)});
        // Both queued notifications are given up together; the cause is logged once, and webhook 1
        // appears in exactly two lines.
        ASSERT_TRUE(log.WaitFor("gave up 2 notification(s) after failing for a day")) << log.All();
        EXPECT_EQ(log.CountOf(c.Says), 1u) << log.All();
        EXPECT_EQ(log.CountOf("alerts: webhook 1"), 2u) << log.All();
    }
    // Neither case may reach the sink, the wrong-CA one included.
    EXPECT_TRUE(sink.Accepted().empty());
}

TEST_F(AlertNotifierTest, MqttKeepsTheAlertRetainedWithAHomeAssistantBinarySensor) {
    test::TMosquittoBroker broker;
    TMonitorList monitors;
    test::AddMonitor(monitors, 20, "Puffer oben", TUnit::Degree, 0.5, 67);
    TMqttConf mqtt;
    mqtt.Host = "127.0.0.1";
    mqtt.Port = broker.Port();
    mqtt.Retain = false;  // the monitors' values; alerts are retained anyway
    // The publisher is given the alert names up front, here only buffer-cold.
    TMqttPublisher publisher(mqtt, "", monitors, FLog.Sink(), {"buffer-cold"});
    TNotifyConf conf;
    // Default notify settings with a publisher carry alerts over MQTT, which is what Mqtt = false
    // below turns off.
    TAlertNotifier notifier(conf, "", &publisher, FLog.Sink());
    test::TMqttSubscriber sub(broker.Port());
    notifier.Send({BufferCold(true)});
    // The subscriber's lines read "topic|payload"; the payload is the compact alert document
    // without a boiler name.
    const std::string firing = JsonCompact(AlertDocument(BufferCold(true), ""));
    ASSERT_TRUE(sub.WaitFor("hoxmon/alert/buffer-cold|" + firing)) << sub.Lines();
    {
        // A subscriber that comes later learns it from the broker's store.
        test::TMqttSubscriber late(broker.Port());
        EXPECT_TRUE(late.WaitForRetained("hoxmon/alert/buffer-cold|" + firing)) << late.Lines();
        // The discovery config is a binary sensor that reads the state field of the alert
        // document: "firing" is on and "resolved" is off.
        const std::optional<std::string> config =
            late.Payload("homeassistant/binary_sensor/hoxmon/alert_buffer-cold/config");
        ASSERT_TRUE(config);
        const TJsonValue json = ParseJson(*config).value();
        EXPECT_EQ(json["state_topic"], "hoxmon/alert/buffer-cold");
        EXPECT_EQ(json["value_template"], "{{ value_json.state }}");
        EXPECT_EQ(json["payload_on"], "firing");
        EXPECT_EQ(json["payload_off"], "resolved");
        EXPECT_EQ(json["device_class"], "problem");
    }
    notifier.Send({BufferCold(false)});
    EXPECT_TRUE(sub.WaitFor("hoxmon/alert/buffer-cold|" +
                            JsonCompact(AlertDocument(BufferCold(false), ""))))
        << sub.Lines();
    // Switched off in [notify], MQTT carries no alerts.
    conf.Mqtt = false;
    // The switched-off notifier sends flue-hot. The buffer-cold firing sent after it is awaited a
    // second time (count 2), so by then flue-hot would have shown up if the switched-off notifier
    // had published it.
    TAlertNotifier off(conf, "", &publisher, FLog.Sink());
    TAlertChange other = BufferCold(true);
    other.Alert = "flue-hot";
    off.Send({other});
    notifier.Send({BufferCold(true)});
    EXPECT_TRUE(sub.WaitFor("hoxmon/alert/buffer-cold|" + firing, 2)) << sub.Lines();
    EXPECT_EQ(sub.Lines().find("flue-hot"), std::string::npos);
}

}  // namespace
}  // namespace hox
