/*
 * Runs the alert test command: checks the program directory's hoxmondata.conf, lets an alert
 * engine build a test change for one named alert, and sends it through MQTT and the notifier's
 * channels at once. Each channel yields a name and a failure text, empty when it worked; those
 * texts decide the printed report and the exit code.
 */
#include "alert_cmd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "alerts/alert_engine.h"
#include "alerts/alert_notifier.h"
#include "alerts/alert_text.h"
#include "config/service_conf.h"
#include "config/settings.h"
#include "formats/json.h"
#include "formats/text.h"
#include "integrations/ha_discovery.h"
#include "integrations/mqtt_client.h"
#include "integrations/mqtt_publisher.h"
#include "monitor/monitor_list.h"
#include "os/file.h"

namespace hox::ctl {

namespace {

constexpr const char* kTestHelp =
    "Usage: hoxmonctl alert test NAME --dir DIR\n"
    "Sends a test notification of the alert NAME (a rule of DIR/hoxmondata.conf or a\n"
    "built-in one: data-service-silent, day-files-unwritten, monitor-silent-N) through\n"
    "every channel of its [notify] at once, and says which worked: each webhook, the\n"
    "mail, and MQTT, where the test goes to <topic_prefix>/alert/NAME/test (not\n"
    "retained, so that the alert's own state stays as it is). The message begins\n"
    "with \"Test:\". Exits with 0 when every channel took it, 1 when one failed or\n"
    "there is none, 2 for a file the service would refuse or an unknown NAME.\n";

// The broker took the message: connected, published, disconnected in order.
std::string TryMqtt(const TMqttConf& conf, const std::string& topic, const std::string& payload) {
    // Returns an empty string on success and the failure text otherwise; any exception, from
    // connecting to publishing, becomes that text.
    try {
        // The client id gets -test appended, so it differs from conf.ClientId.
        TMqttClient client(MqttConnection(conf, conf.ClientId + "-test"));
        client.Connect();
        // Step is polled in 200 ms slices until connected, for at most 10 s, so the wait can pass
        // the deadline by up to one slice.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!client.Connected()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return "the broker did not answer within 10 s";
            }
            client.Step(std::chrono::milliseconds(200));
        }
        client.Publish(topic, payload, 1, false);
        client.Disconnect(std::chrono::seconds(5));
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace

int AlertTest(const TArgs& args) {
    if (WantsHelp(args)) {
        std::fputs(kTestHelp, stdout);
        return kExitOk;
    }
    // Exactly NAME --dir DIR in that order; --dir DIR before NAME is a usage error.
    if (args.size() != 3 || args[1] != "--dir") {
        return UsageError("alert test needs NAME --dir DIR", "alert test");
    }
    const std::string& name = args[0];
    std::string dir = args[2];
    // Ensures a trailing slash, since every file below is joined by concatenation: /srv/hox
    // becomes /srv/hox/.
    if (!dir.ends_with('/')) {
        dir += '/';
    }
    const std::string confFile = dir + kServiceConfFile;
    const TConfReading reading = CheckServiceConf(confFile);
    // A file the service would refuse ends here with exit 2, before any channel is tried.
    if (!reading.Usable()) {
        std::fprintf(stderr, "hoxmonctl: %s: %s\n", confFile.c_str(), reading.Summary().c_str());
        return kExitUsage;
    }
    const TServiceConf& conf = reading.Conf;
    TMonitorList monitors;
    TSettings settings;
    // A missing monitorlist.json or settings.dat leaves its object empty instead of failing.
    if (FileExists(dir + "monitorlist.json")) {
        monitors.LoadFromJsonFile(dir + "monitorlist.json");
    }
    if (FileExists(dir + "settings.dat")) {
        settings.LoadFromFile(dir + "settings.dat");
    }
    const TAlertTime now = AlertNow();
    // Built only to make the test change; the callbacks passed here do nothing.
    const TAlertEngine engine(
        conf.Alerts, monitors, settings.LoggedMonitors(), "", now, [](const std::string&) {},
        [](const std::string&) {});
    const std::optional<TAlertChange> change = engine.TestChange(name, monitors, now);
    // An unknown name gives no change and exit 2, as the help text says.
    if (!change) {
        return UsageError("no alert \"" + name + "\" in " + confFile, "alert test");
    }

    std::vector<std::pair<std::string, std::string>> results;
    // MQTT is tried only when [notify] asks for it and [mqtt] is enabled; its topic is the alert
    // topic plus /test.
    if (conf.Notify.Mqtt && conf.Mqtt.Enabled()) {
        const TMqttNames names = MqttNames(conf.Mqtt, "");
        results.emplace_back(
            "MQTT (" + HostPortText(conf.Mqtt.Host, static_cast<uint16_t>(conf.Mqtt.Port)) + ")",
            TryMqtt(conf.Mqtt, AlertTopic(names, name) + "/test",
                    JsonCompact(AlertDocument(*change, ""))));
    }
    TNotifyConf notify = conf.Notify;
    // A relative CA file is taken relative to DIR: certs/ca.pem with --dir /srv/hox becomes
    // /srv/hox/certs/ca.pem.
    if (!notify.CaFile.empty() && !notify.CaFile.starts_with('/')) {
        notify.CaFile = dir + notify.CaFile;
    }
    TAlertNotifier notifier(notify, "", nullptr, [](const std::string&) {});
    // SendNow returns one channel and failure pair per channel, appended after the MQTT result.
    for (auto& result : notifier.SendNow(*change)) {
        results.push_back(std::move(result));
    }
    // No channel at all counts as a failure, exit 1.
    if (results.empty()) {
        std::printf("alert %s: no channel in [notify] or [mqtt] to test\n", name.c_str());
        return kExitFailure;
    }
    bool allWorked = true;
    // Every channel is printed even after one failed; a single failure turns the exit code to 1.
    for (const auto& [channel, failure] : results) {
        std::printf("%s: %s\n", channel.c_str(), failure.empty() ? "ok" : failure.c_str());
        allWorked = allWorked && failure.empty();
    }
    return allWorked ? kExitOk : kExitFailure;
}

}  // namespace hox::ctl
