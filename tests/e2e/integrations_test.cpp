// The service with hoxmondata.conf: its values on a real MQTT broker
// (mosquitto, with mosquitto_sub listening) and on /metrics, checked by
// promtool and scraped by a real Prometheus server; a bad file and a reload.

#include <gtest/gtest.h>

#include <csignal>
#include <regex>

#include "e2e/pages_data_service.h"
#include "e2e/service_fixture.h"
#include "support/mosquitto_broker.h"

namespace hox::e2e {
namespace {

using namespace std::chrono_literals;

// Monitor 12 the boiler at 65.5 °C, 20 a pump that runs.
const char* const kMonitors =
    "{\"SH\":[{\"Index\":12,\"Name\":\"Kessel \\\"oben\\\"\",\"Faktor\":0.1,\"Einheit\":1},"
    "{\"Index\":20,\"Name\":\"Pumpe\",\"Faktor\":1,\"Einheit\":5}]}";
// Raw 655 times monitor 12's factor 0.1 gives the 65.5 expected everywhere; raw 1 of the pump
// shows as Ein.
const char* const kData = "{\"Data\":[{\"Index\":12,\"Wert\":655},{\"Index\":20,\"Wert\":1}]}";

class Integrations : public TServiceFixture {
  protected:
    // v.html prints the two values separated by semicolons, so the test can split them.
    Integrations() {
        WriteMonitorList(kMonitors);
        WriteWww("v.html", "#[Monitor(12)<wert>]#;#[Monitor(20)<wert>]#;");
    }
    void WriteConf(const std::string& text) const {
        ReplaceFileBytes(Dir() + "hoxmondata.conf", text);
    }
    // Points MQTT at the test's broker on loopback and turns /metrics on; the same text mends the
    // bad file in the reload test.
    std::string MqttConf(uint16_t port) const {
        return "[mqtt]\nhost = \"127.0.0.1\"\nport = " + std::to_string(port) +
               "\n\n[metrics]\nenabled = true\n";
    }
};

TEST_F(Integrations, ValuesReachTheBrokerAndMetricsAndTheWillFollowsAKill) {
    test::TMosquittoBroker broker;
    // The subscriber exists before the service starts, so it sees the first online status; WaitFor
    // takes topic|payload.
    test::TMqttSubscriber sub(broker.Port());
    TFakeDataService data(kData);
    WriteConf(MqttConf(broker.Port()));
    ASSERT_NE(Start(data.ComSvrArgs(), {"LANG=C", "LC_ALL=C"}), 0);
    ASSERT_TRUE(sub.WaitFor("hoxmon/status|online"));
    // Waits up to 40 s, because the first values need a poll of the data service.
    ASSERT_TRUE(sub.WaitFor("hoxmon/monitor/12|65.5", 1, 40s));
    ASSERT_TRUE(sub.WaitFor("hoxmon/monitor/20|Ein"));

    // The same values as the pages show.
    const std::optional<TAnswer> page = Get("/v.html");
    ASSERT_TRUE(page);
    const size_t semicolon = page->Body.find(';');
    ASSERT_NE(semicolon, std::string::npos) << page->Body;
    // Compared as a number, since the page may print the value with two decimals, as 65.50.
    EXPECT_DOUBLE_EQ(std::stod(page->Body.substr(0, semicolon)), 65.5);
    EXPECT_EQ(page->Body.substr(semicolon + 1, 4), "Ein;");

    const std::optional<TAnswer> metrics = Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->Status, 200);
    EXPECT_EQ(metrics->Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    // The quotes in the name appear escaped as \" inside the label value.
    EXPECT_NE(metrics->Body.find("hoxmon_monitor_value{index=\"12\",name=\"Kessel \\\"oben\\\"\","
                                 "unit=\"\u00B0C\"} 65.5\n"),
              std::string::npos)
        << metrics->Body;
    EXPECT_NE(metrics->Body.find("hoxmon_polls_total{result=\"ok\"} "), std::string::npos);
    test::TempDir scratch;
    scratch.Write("metrics.txt", metrics->Body);
    // Runs through sh so that promtool reads the saved metrics text from standard input.
    const test::TProgramResult check = test::RunProgram(
        {"/bin/sh", "-c", "/usr/bin/promtool check metrics < " + scratch.Dir() + "metrics.txt"});
    EXPECT_EQ(check.ExitCode, 0) << check.Stdout << check.Stderr;

    // A real Prometheus scrapes the service and answers a query with the value.
    const uint16_t promPort = test::FreeLoopbackPort();
    scratch.Write("prometheus.yml",
                  "global:\n  scrape_interval: 1s\nscrape_configs:\n"
                  "  - job_name: hoxmon\n    static_configs:\n"
                  "      - targets: ['127.0.0.1:" +
                      std::to_string(Port()) + "']\n");
    test::TChildProcess prometheus;
    prometheus.Spawn({"/usr/bin/prometheus", "--config.file=" + scratch.Dir() + "prometheus.yml",
                      "--storage.tsdb.path=" + scratch.Dir() + "data",
                      "--web.listen-address=127.0.0.1:" + std::to_string(promPort)});
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (answer.find("\"65.5\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(250ms);
        if (std::optional<TAnswer> a = e2e::Get(
                promPort, "/api/v1/query?query=hoxmon_monitor_value%7Bindex%3D%2212%22%7D")) {
            answer = a->Body;
        }
    }
    EXPECT_NE(answer.find("\"65.5\""), std::string::npos) << answer << prometheus.Stderr();
    prometheus.Signal(SIGTERM);
    prometheus.WaitExit(30s);

    // Killed, it sends nothing; the broker publishes its will.
    Process().Signal(SIGKILL);
    EXPECT_TRUE(sub.WaitFor("hoxmon/status|offline"));
}

TEST_F(Integrations, ABadFileIsLoggedAndAReloadTakesTheMendedOne) {
    test::TMosquittoBroker broker;
    test::TMqttSubscriber sub(broker.Port());
    WriteConf("[mqtt]\nhost = \"127.0.0.1\"\nport = 0\n[metrics]\nenabled = true\n");
    ASSERT_NE(Start(), 0);
    EXPECT_TRUE(
        WaitForLog("hoxmondata.conf: line 3: mqtt.port: wants an integer from 1 to "
                   "65535; MQTT, /metrics, alerts and forwarding stay off"));
    // The service runs on: pages as ever, /metrics a missing document.
    std::optional<TAnswer> a = Get("/");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    a = Get("/metrics");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 404);

    WriteConf(MqttConf(broker.Port()));
    // After SIGHUP the service is listening again, and the requests below use the port returned
    // here rather than Port().
    Process().Signal(SIGHUP);
    const uint16_t port = WaitForListening(2);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(sub.WaitFor("hoxmon/status|online"));
    // Checks that the Home Assistant discovery config for monitor 12 was published.
    EXPECT_TRUE(sub.Payload("homeassistant/sensor/hoxmon/m12/config"));
    a = e2e::Get(port, "/metrics");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);

    // A clean stop says "offline" itself.
    Process().Signal(SIGTERM);
    ASSERT_TRUE(Process().WaitExit(15s));
    EXPECT_TRUE(sub.WaitFor("hoxmon/status|offline"));
    // The clean stop must log no reconnect attempt.
    EXPECT_EQ(Process().Stderr().find("trying again"), std::string::npos) << Process().Stderr();
}

}  // namespace
}  // namespace hox::e2e
