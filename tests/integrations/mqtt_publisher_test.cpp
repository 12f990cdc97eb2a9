// The MQTT publisher against a real broker (Debian's mosquitto, started by
// the test on a free loopback port) and a real subscriber (mosquitto_sub).

#include "integrations/mqtt_publisher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>

#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "support/log_lines.h"
#include "support/monitors.h"
#include "support/mosquitto_broker.h"

namespace hox {
namespace {

using namespace std::chrono_literals;
using test::AddMonitor;

using test::TLogLines;

// The fixture holds three monitors: 12 is Degree with 655 * 0.1 = "65.5", 20 is Pump with 1 =
// "Ein", and 30 is Percent with 45. FLog collects the publisher's log lines for the waits and
// counts below.
class MqttPublisher : public ::testing::Test {
  protected:
    MqttPublisher() {
        AddMonitor(FMonitors, 12, "Kesseltemperatur", TUnit::Degree, 0.1, 655);
        AddMonitor(FMonitors, 20, "Pumpe", TUnit::Pump, 1, 1);
        AddMonitor(FMonitors, 30, "Abgas", TUnit::Percent, 1, 45);
    }
    // Dumps the publisher's log only when the test failed, so passing runs stay quiet.
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "--- publisher log ---\n%s", FLog.All().c_str());
        }
    }
    // Points at the loopback test broker and keeps every other setting at its default.
    TMqttConf Conf(uint16_t port) const {
        TMqttConf conf;
        conf.Host = "127.0.0.1";
        conf.Port = port;
        return conf;
    }

    TMonitorList FMonitors;
    TLogLines FLog;
};

TEST_F(MqttPublisher, AnnouncesPublishesStatesAndSaysOfflineOnStop) {
    test::TMosquittoBroker broker;
    test::TMqttSubscriber sub(broker.Port());
    {
        TMqttPublisher publisher(Conf(broker.Port()), "", FMonitors, FLog.Sink());
        ASSERT_TRUE(sub.WaitFor("hoxmon/status|online"));
        // Offer passes the list together with the monitor indexes whose states should be sent.
        publisher.Offer(FMonitors, {12, 20, 30});
        EXPECT_TRUE(sub.WaitFor("hoxmon/monitor/12|65.5"));
        EXPECT_TRUE(sub.WaitFor("hoxmon/monitor/20|Ein"));
        EXPECT_TRUE(sub.WaitFor("hoxmon/monitor/30|45"));
        // What a subscriber that comes later gets from the broker's store.
        test::TMqttSubscriber later(broker.Port());
        // A fresh subscriber sees these only if the publisher sent status, states and configs as
        // retained.
        EXPECT_TRUE(later.WaitForRetained("hoxmon/status|online"));
        EXPECT_TRUE(later.WaitForRetained("hoxmon/monitor/12|65.5"));
        EXPECT_TRUE(later.Payload("homeassistant/sensor/hoxmon/m30/config"));

        const std::optional<std::string> config =
            sub.Payload("homeassistant/sensor/hoxmon/m12/config");
        ASSERT_TRUE(config);
        const std::optional<TJsonValue> json = ParseJson(*config);
        ASSERT_TRUE(json) << *config;
        EXPECT_EQ((*json)["name"], "Kesseltemperatur");
        EXPECT_EQ((*json)["unique_id"], "hoxmon_m12");
        EXPECT_EQ((*json)["state_topic"], "hoxmon/monitor/12");
        EXPECT_EQ((*json)["availability_topic"], "hoxmon/status");
        EXPECT_EQ((*json)["unit_of_measurement"], "\u00B0C");
        EXPECT_EQ((*json)["device_class"], "temperature");
        EXPECT_EQ((*json)["device"]["name"], "HOX-Mon-Data");
        EXPECT_TRUE((*json)["device"].contains("sw_version"));
        EXPECT_TRUE(sub.Payload("homeassistant/binary_sensor/hoxmon/m20/config"));
        EXPECT_TRUE(FLog.WaitFor("MQTT: connected to 127.0.0.1:"));
    }
    // The offline status arrives once the publisher is destroyed and is retained, as the later
    // subscriber confirms.
    EXPECT_TRUE(sub.WaitFor("hoxmon/status|offline"));
    test::TMqttSubscriber later(broker.Port());
    EXPECT_TRUE(later.WaitForRetained("hoxmon/status|offline"));
    // A clean stop is no failure.
    EXPECT_EQ(FLog.CountOf("trying again"), 0u) << FLog.All();
}

// Two retained configs are set up first: a stale one under this node id for monitor 99, which is
// not in the list, and one under another node id.
TEST_F(MqttPublisher, RemovesTheConfigOfAMonitorThatLeftTheList) {
    test::TMosquittoBroker broker;
    // What an earlier run with monitor 99 left behind, and a config of
    // another device that must stay.
    for (const char* topic :
         {"homeassistant/sensor/hoxmon/m99/config", "homeassistant/sensor/other/m99/config"}) {
        ASSERT_EQ(test::RunProgram({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p",
                                    std::to_string(broker.Port()), "-r", "-t", topic, "-m",
                                    "{\"name\":\"old\"}"})
                      .ExitCode,
                  0);
    }
    test::TMqttSubscriber sub(broker.Port());
    TMqttPublisher publisher(Conf(broker.Port()), "", FMonitors, FLog.Sink());
    // An empty payload (nothing after "|") to a retained topic deletes it at the broker, so the
    // stale m99 config is cleared on connect.
    EXPECT_TRUE(sub.WaitFor("homeassistant/sensor/hoxmon/m99/config|"));
    ASSERT_TRUE(sub.Payload("homeassistant/sensor/hoxmon/m12/config"));
    publisher.Stop();
    EXPECT_TRUE(sub.WaitFor("hoxmon/status|offline"));
    // The config under the other node id is never cleared.
    EXPECT_EQ(sub.Lines().find("homeassistant/sensor/other/m99/config|\n"), std::string::npos);
}

// Instance "Haus 2" keeps its space in the topic and turns it into '_' in the node id.
TEST_F(MqttPublisher, QueuesTheNewestStateWhileTheBrokerIsGoneAndResumes) {
    test::TMosquittoBroker broker;
    TMqttPublisher publisher(Conf(broker.Port()), "Haus 2", FMonitors, FLog.Sink());
    ASSERT_TRUE(FLog.WaitFor("MQTT: connected to"));
    // While the broker is down, three values are offered for monitor 12. After reconnecting, only
    // the newest, 620 * 0.1 = "62", must arrive; "60" and "61" must never be seen.
    broker.Stop();
    ASSERT_TRUE(FLog.WaitFor("trying again"));
    for (double value : {600.0, 610.0, 620.0}) {
        FMonitors.MonitorByIndex(12)->SetValue(value);
        publisher.Offer(FMonitors, {12});
    }
    broker.Start();
    test::TMqttSubscriber sub(broker.Port());
    // The named instance: its own topics and client id.
    EXPECT_TRUE(sub.WaitFor("hoxmon/Haus 2/status|online", 1, 40s));
    EXPECT_TRUE(sub.WaitFor("hoxmon/Haus 2/monitor/12|62"));
    EXPECT_TRUE(sub.Payload("homeassistant/sensor/hoxmon_Haus_2/m12/config"));
    // The log line for getting through again counts as a message separate from the single "trying
    // again" line.
    EXPECT_TRUE(FLog.WaitFor("again after"));
    // One line for the whole spell, however many attempts failed.
    EXPECT_EQ(FLog.CountOf("trying again"), 1u) << FLog.All();
    publisher.Stop();
    EXPECT_EQ(sub.Lines().find("|hoxmon/Haus 2/monitor/12|60\n"), std::string::npos);
    EXPECT_EQ(sub.Lines().find("|hoxmon/Haus 2/monitor/12|61\n"), std::string::npos);
}

// The broker demands user hox with password geheim. The first publisher uses a wrong password, and
// the second, after the first is destroyed, uses the right one.
TEST_F(MqttPublisher, LogsBadCredentialsOnceAndConnectsWithGoodOnes) {
    test::TMosquittoBroker broker("hox", "geheim");
    test::TMqttSubscriber sub(broker.Port(), {"-u", "hox", "-P", "geheim"});
    TMqttConf conf = Conf(broker.Port());
    conf.Username = "hox";
    conf.Password = "falsch";
    {
        TMqttPublisher publisher(conf, "", FMonitors, FLog.Sink());
        ASSERT_TRUE(FLog.WaitFor("not authorised"));
        // Refused attempts go on in the background without more lines.
        EXPECT_EQ(FLog.CountOf("MQTT:"), 1u) << FLog.All();
        // The rejected password must never show up in the log.
        EXPECT_EQ(FLog.All().find("falsch"), std::string::npos);
    }
    conf.Password = "geheim";
    TMqttPublisher publisher(conf, "", FMonitors, FLog.Sink());
    EXPECT_TRUE(sub.WaitFor("hoxmon/status|online"));
}

// Two failure cases: a host under .invalid, which cannot resolve, and a free loopback port with no
// listener. Each must log exactly one "MQTT:" line, and an Offer while disconnected must add none.
TEST_F(MqttPublisher, SaysOnceWhenTheHostIsUnknownOrNobodyListens) {
    struct TCase {
        std::string Host;
        uint16_t Port;
        std::string Says;
    };
    const TCase cases[] = {
        {"no-such-host.invalid", 1883, "cannot resolve the host name no-such-host.invalid"},
        {"127.0.0.1", test::FreeLoopbackPort(), "Connection refused"},
    };
    for (const TCase& c : cases) {
        TLogLines log;
        TMqttConf conf = Conf(c.Port);
        conf.Host = c.Host;
        TMqttPublisher publisher(conf, "", FMonitors, log.Sink());
        EXPECT_TRUE(log.WaitFor(c.Says)) << log.All();
        publisher.Offer(FMonitors, {12});
        publisher.Stop();
        EXPECT_EQ(log.CountOf("MQTT:"), 1u) << log.All();
    }
}

// A CA and a server certificate for 127.0.0.1 signed by it, made with the
// openssl tool; a second CA that signed nothing.
struct TCertificates {
    TCertificates() {
        const std::string d = FDir.Dir();
        FDir.Write("ext", "subjectAltName=IP:127.0.0.1\n");
        const std::vector<std::vector<std::string>> steps = {
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out",
             d + "ca.crt", "-days", "2", "-subj", "/CN=hox test CA"},
            {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "other.key", "-out",
             d + "other.crt", "-days", "2", "-subj", "/CN=another CA"},
            {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out",
             d + "server.csr", "-subj", "/CN=127.0.0.1"},
            {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + "server.crt", "-days", "2", "-extfile", d + "ext"},
        };
        // step is taken by value so the openssl path can be put in front without touching steps.
        for (std::vector<std::string> step : steps) {
            step.insert(step.begin(), "/usr/bin/openssl");
            const test::TProgramResult r = test::RunProgram(step);
            if (r.ExitCode != 0) {
                throw std::runtime_error("openssl failed: " + r.Stderr);
            }
        }
        // A broker started by root reads its files as the user mosquitto.
        std::filesystem::permissions(d + "server.key", std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
    }
    // FDir.Dir() ends in a separator, since names are appended to it directly.
    std::string Path(const std::string& name) const { return FDir.Dir() + name; }
    // These are mosquitto config lines that make the test broker's listener serve TLS with the
    // server certificate.
    std::string ListenerOptions() const {
        return "cafile " + Path("ca.crt") + "\ncertfile " + Path("server.crt") + "\nkeyfile " +
               Path("server.key") + "\n";
    }

    test::TempDir FDir;
};

TEST_F(MqttPublisher, ConnectsWithTlsAndSaysOnceWhenTheCertificateIsNotTrusted) {
    const TCertificates certs;
    test::TMosquittoBroker broker("", "", certs.ListenerOptions());
    TMqttConf conf = Conf(broker.Port());
    conf.Tls = true;
    // other.crt signed nothing on the broker's side, so verification fails. This must give one
    // "MQTT:" line that mentions TLS; after that, the right CA connects.
    conf.CaFile = certs.Path("other.crt");
    {
        TMqttPublisher publisher(conf, "", FMonitors, FLog.Sink());
        ASSERT_TRUE(FLog.WaitFor("TLS")) << FLog.All();
        publisher.Stop();
        EXPECT_EQ(FLog.CountOf("MQTT:"), 1u) << FLog.All();
    }
    conf.CaFile = certs.Path("ca.crt");
    TMqttPublisher publisher(conf, "", FMonitors, FLog.Sink());
    EXPECT_TRUE(FLog.WaitFor("MQTT: connected to")) << FLog.All();
}

}  // namespace
}  // namespace hox
