// The [[alert]] tables, [alerts] and [notify] of hoxmondata.conf: what the
// reader takes, and the line and key of what it refuses.

#include "config/alert_conf.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/service_conf.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// Monitor 20 in degrees, monitor 31 a pump, monitor 40 a door.
constexpr const char* kMonitorList =
    R"({"SH": [{"Index": 20, "Name": "Puffer oben", "Faktor": 0.5, "Einheit": 1},
               {"Index": 31, "Name": "Pumpe", "Faktor": 1, "Einheit": 5},
               {"Index": 40, "Name": "Tür", "Faktor": 1, "Einheit": 7}]})";

TEST(AlertConf, ReadsRulesAlertsAndNotify) {
    // Durations such as "2m" and "1h" become chrono values. Keys left out keep their defaults:
    // monitor_silent = false turns off only MonitorSilent, and the other two built-in alerts stay
    // on.
    const TConfReading r = ReadServiceConf(R"([alerts]
silent_after = "2m"
min_interval = "1h"
monitor_silent = false

[[alert]]
name = "buffer-cold"
monitor = 20
below = 35.0
for = "10m"
clear = 38
message = "Puffer unter 35 °C"

[[alert]]
name = "door_open"
monitor = 40
state = "Offen"

[notify]
webhook = ["https://ntfy.example/hox", "http://127.0.0.1:8080/hook?x=1"]
headers = ["Authorization: Bearer abc"]
format = "ntfy"
mqtt = false
)");
    ASSERT_TRUE(r.Problems.empty()) << r.Problems.front().Text();
    const TAlertsConf& a = r.Conf.Alerts;
    EXPECT_EQ(a.SilentAfter, std::chrono::minutes(2));
    EXPECT_EQ(a.MinInterval, std::chrono::hours(1));
    EXPECT_TRUE(a.DataServiceSilent);
    EXPECT_TRUE(a.DayFilesUnwritten);
    EXPECT_FALSE(a.MonitorSilent);
    ASSERT_EQ(a.Rules.size(), 2u);
    const TAlertRule& cold = a.Rules[0];
    EXPECT_EQ(cold.Name, "buffer-cold");
    EXPECT_EQ(cold.Monitor, 20);
    EXPECT_EQ(cold.Below, 35.0);
    // Above, and Clear for the state rule, are optional values that stay empty when the key is
    // absent.
    EXPECT_FALSE(cold.Above);
    EXPECT_EQ(cold.For, std::chrono::minutes(10));
    EXPECT_EQ(cold.Clear, 38.0);
    EXPECT_EQ(cold.Message, "Puffer unter 35 °C");
    // Line counts from 1 at the text's first line and points at the [[alert]] header. MonitorLine
    // points at the monitor key two lines below it.
    EXPECT_EQ(cold.Line, 6);
    EXPECT_EQ(cold.MonitorLine, 8);
    const TAlertRule& door = a.Rules[1];
    EXPECT_EQ(door.Name, "door_open");
    EXPECT_EQ(door.State, "Offen");
    // A rule without a for key fires without delay, so For defaults to zero seconds.
    EXPECT_EQ(door.For, std::chrono::seconds(0));
    EXPECT_FALSE(door.Clear);
    EXPECT_EQ(door.Line, 14);
    const TNotifyConf& n = r.Conf.Notify;
    // Both http and https are taken, including a port and a query.
    EXPECT_EQ(n.Webhooks.size(), 2u);
    EXPECT_EQ(n.Headers, std::vector<std::string>{"Authorization: Bearer abc"});
    EXPECT_EQ(n.Format, "ntfy");
    EXPECT_FALSE(n.Mqtt);
}

TEST(AlertConf, DefaultsWithoutTheSections) {
    const TConfReading r = ReadServiceConf("");
    EXPECT_EQ(r.Conf.Alerts.SilentAfter, std::chrono::minutes(5));
    EXPECT_EQ(r.Conf.Alerts.MinInterval, std::chrono::minutes(10));
    EXPECT_TRUE(r.Conf.Alerts.DataServiceSilent);
    EXPECT_TRUE(r.Conf.Alerts.DayFilesUnwritten);
    EXPECT_TRUE(r.Conf.Alerts.MonitorSilent);
    EXPECT_TRUE(r.Conf.Alerts.Rules.empty());
    EXPECT_TRUE(r.Conf.Notify.Webhooks.empty());
    EXPECT_EQ(r.Conf.Notify.Format, "json");
    EXPECT_TRUE(r.Conf.Notify.Mqtt);
}

// Each case checks the first problem in the form "line N: key path: reason". Problems with a whole
// rule point at its [[alert]] header. Problems with one key point at that key's line and use the
// rule's name once it is known, or just "alert" before. A rule's for may be at most 604800s,
// silent_after at most 86400s.
TEST(AlertConf, NamesTheLineAndKeyOfEveryProblem) {
    const std::string rule = "[[alert]]\nname = \"a\"\nmonitor = 20\n";
    struct TCase {
        std::string Text;
        std::string Problem;  // the first one's Text()
    };
    const TCase cases[] = {
        {rule + "above = 85\nbelow = 30\n",
         "line 1: alert.a: needs exactly one of above, below and state"},
        {rule, "line 1: alert.a: needs exactly one of above, below and state"},
        {rule + "above = 1\nfor = \"10 min\"\n",
         "line 5: alert.a.for: wants a time such as \"90s\", \"10m\" or \"1h\", at most "
         "\"604800s\""},
        {rule + "above = 1\nfor = \"8000h\"\n",
         "line 5: alert.a.for: wants a time such as \"90s\", \"10m\" or \"1h\", at most "
         "\"604800s\""},
        {rule + "above = \"85\"\n", "line 4: alert.a.above: wants a number (35 or 35.5)"},
        {rule + "above = nan\n", "line 4: alert.a.above: wants a number (35 or 35.5)"},
        {rule + "above = 85\nclear = 90\n", "line 1: alert.a: clear must not be higher than above"},
        {rule + "below = 35\nclear = 30\n", "line 1: alert.a: clear must not be lower than below"},
        {rule + "state = \"Aus\"\nclear = 1\n",
         "line 1: alert.a: clear goes with above or below, not with state"},
        {rule + "above = 1\nlimit = 3\n",
         "line 5: alert.a.limit: unknown key; [[alert]] knows name, monitor, above, below, "
         "state, for, clear, message"},
        {"[[alert]]\nmonitor = 20\nabove = 1\n", "line 1: alert: needs a name"},
        {"[[alert]]\nname = \"a b\"\nmonitor = 20\nabove = 1\n",
         "line 2: alert.name: wants 1 to 64 letters, digits, '-' and '_'"},
        {"[[alert]]\nname = \"a\"\nabove = 1\n", "line 1: alert.a: needs a monitor"},
        {"[[alert]]\nname = \"a\"\nmonitor = 1.5\nabove = 1\n",
         "line 3: alert.a.monitor: wants the number of a monitor"},
        {rule + "above = 1\n" + rule + "below = 1\n",
         "line 5: alert.a: the name is taken by an earlier [[alert]]"},
        {"[[alert]]\nname = \"data-service-silent\"\nmonitor = 20\nabove = 1\n",
         "line 1: alert.data-service-silent: the name belongs to a built-in alert"},
        {"[alert]\nname = \"a\"\n",
         "line 1: [alert]: each rule is a table of its own: write "
         "[[alert]]"},
        {"[alerts]\nsilent_after = 300\n",
         "line 2: alerts.silent_after: wants a time such as \"90s\", \"10m\" or \"1h\", at most "
         "\"86400s\""},
        {"[notify]\nwebhook = [\"ftp://x/\"]\n",
         "line 2: notify.webhook: \"ftp://x/\" is no http:// or https:// URL"},
        {"[notify]\nwebhook = [\"https://user:pw@x/\"]\n",
         "line 2: notify.webhook: \"https://user:pw@x/\": give a login as a header (headers = "
         "[\"Authorization: ...\"]), not in the URL"},
        {"[notify]\nheaders = [\"Authorization Bearer\"]\n",
         "line 2: notify.headers: wants \"Name: value\""},
        {"[notify]\nheaders = [\"X: a\\r\\nY: b\"]\n",
         "line 2: notify.headers: must not hold line breaks or control characters"},
        {"[notify]\nformat = \"xml\"\n", "line 2: notify.format: wants \"json\" or \"ntfy\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TConfReading r = ReadServiceConf(c.Text);
        // The reader has to report at least one problem for every case, and only the first one is
        // compared.
        ASSERT_FALSE(r.Problems.empty());
        EXPECT_EQ(r.Problems.front().Text(), c.Problem);
        // Any problem leaves the whole rule list empty, not just the faulty rule.
        EXPECT_TRUE(r.Conf.Alerts.Rules.empty());
    }
}

// The mail keys of [notify]: the default port is 587 with starttls. A host without both from and
// to is refused, as are a port outside 1 to 65535 and addresses that carry a display name or have
// no @.
TEST(AlertConf, ReadsTheMailOfNotifyAndRefusesHalfOfIt) {
    const TConfReading r = ReadServiceConf(R"([notify]
smtp_host = "mail.example.org"
smtp_port = 465
smtp_tls = "tls"
smtp_user = "heizung"
smtp_password = "geheim"
from = "heizung@example.org"
to = ["owner@example.org", "neighbour@example.org"]
)");
    ASSERT_TRUE(r.Problems.empty()) << r.Problems.front().Text();
    const TNotifyConf& n = r.Conf.Notify;
    EXPECT_EQ(n.SmtpHost, "mail.example.org");
    EXPECT_EQ(n.SmtpPort, 465);
    EXPECT_EQ(n.SmtpTls, "tls");
    EXPECT_EQ(n.SmtpUser, "heizung");
    EXPECT_EQ(n.SmtpPassword, "geheim");
    EXPECT_EQ(n.From, "heizung@example.org");
    EXPECT_EQ(n.To.size(), 2u);
    EXPECT_EQ(ReadServiceConf("").Conf.Notify.SmtpPort, 587);
    EXPECT_EQ(ReadServiceConf("").Conf.Notify.SmtpTls, "starttls");

    const std::pair<const char*, const char*> bad[] = {
        {"[notify]\nsmtp_host = \"m\"\nfrom = \"a@b.c\"\n",
         "line 2: notify.smtp_host: mail needs from and to as well"},
        {"[notify]\nsmtp_tls = \"ssl\"\n",
         "line 2: notify.smtp_tls: wants \"starttls\" or \"tls\""},
        {"[notify]\nfrom = \"Heizung <a@b.c>\"\n",
         "line 2: notify.from: \"Heizung <a@b.c>\" is no mail address such as "
         "heizung@example.org"},
        {"[notify]\nto = [\"a@b.c\", \"x\"]\n",
         "line 2: notify.to: \"x\" is no mail address such as heizung@example.org"},
        {"[notify]\nsmtp_port = 0\n", "line 2: notify.smtp_port: wants an integer from 1 to 65535"},
    };
    for (const auto& [text, problem] : bad) {
        SCOPED_TRACE(text);
        const TConfReading b = ReadServiceConf(text);
        ASSERT_FALSE(b.Problems.empty());
        // Only the first problem of each text is compared, so these texts may contain further
        // problems.
        EXPECT_EQ(b.Problems.front().Text(), problem);
    }
}

// The monitors of the rules are looked up in the monitor list beside the
// file, as the service and "hoxmonctl config check" see it.
TEST(AlertConf, RulesNameMonitorsOfTheListAndTheirStates) {
    // The monitor list goes into the same temporary directory as the conf path.
    // CheckServiceConfText finds the list beside that path.
    test::TempDir dir;
    dir.Write("monitorlist.json", kMonitorList);
    const std::string path = dir.Dir() + kServiceConfFile;
    struct TCase {
        std::string Rule;
        std::string Problem;  // empty: usable
    };
    const TCase cases[] = {
        {"monitor = 20\nbelow = 35\n", ""},
        {"monitor = 31\nstate = \"Aus\"\n", ""},
        {"monitor = 40\nstate = \"Offen\"\n", ""},
        {"monitor = 21\nbelow = 35\n",
         "line 3: alert.a.monitor: monitorlist.json has no monitor 21"},
        {"monitor = 31\nstate = \"Offen\"\n",
         "line 3: alert.a.monitor: monitor 31 shows the states \"Aus\", \"Ein\", not \"Offen\""},
        {"monitor = 20\nstate = \"Ein\"\n",
         "line 3: alert.a.monitor: monitor 20 shows no state texts but numbers, not \"Ein\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        // Puts an [mqtt] section in front of the rule. This text is only used to show that a
        // problem with a rule also leaves MQTT switched off.
        const std::string text = "[mqtt]\nhost = \"b\"\n[[alert]]\nname = \"a\"\n" + c.Rule;
        const TConfReading r = CheckServiceConfText("[[alert]]\nname = \"a\"\n" + c.Rule, path);
        if (c.Problem.empty()) {
            EXPECT_TRUE(r.Usable()) << r.Summary();
            EXPECT_EQ(r.Conf.Alerts.Rules.size(), 1u);
        } else {
            ASSERT_EQ(r.Problems.size(), 1u);
            EXPECT_EQ(r.Problems.front().Text(), c.Problem);
            EXPECT_TRUE(r.Conf.Alerts.Rules.empty());
            // Like any other problem, it leaves the rest off as well.
            EXPECT_FALSE(CheckServiceConfText(text, path).Conf.Mqtt.Enabled());
        }
    }
    // Without a monitor list nothing is known to be missing.
    test::TempDir bare;
    // Without a monitor list the rule's monitor 21 cannot be checked, so it is accepted.
    EXPECT_TRUE(CheckServiceConfText("[[alert]]\nname = \"a\"\nmonitor = 21\nbelow = 1\n",
                                     bare.Dir() + kServiceConfFile)
                    .Usable());
}

}  // namespace
}  // namespace hox
