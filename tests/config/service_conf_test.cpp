// hoxmondata.conf: what the reader takes, what it refuses and where it says
// the problem is, and edits that keep the rest of the file.

#include "config/service_conf.h"

#include <chrono>
#include <utility>

#include <gtest/gtest.h>

#include "config/conf_edit.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// Every [mqtt] key plus metrics.enabled; a comment line before the first section is accepted.
TEST(ServiceConf, ReadsEveryKey) {
    const TConfReading r = ReadServiceConf(R"(# the owner's broker
[mqtt]
host = "broker.lan"
port = 8883
username = "hox"
password = "geheim"
tls = true
ca_file = "/etc/ssl/ca.pem"
cert_file = "/etc/hox/cert.pem"
key_file = "/etc/hox/key.pem"
client_id = "kessel"
topic_prefix = "heizung/kessel"
discovery_prefix = ""
retain = false
qos = 1

[metrics]
enabled = true
)");
    ASSERT_TRUE(r.Problems.empty()) << r.Problems.front().Text();
    const TMqttConf& m = r.Conf.Mqtt;
    // Enabled() is a method, not a key: [mqtt] has no enabled key, and with a host given it
    // reports true.
    EXPECT_TRUE(m.Enabled());
    EXPECT_EQ(m.Host, "broker.lan");
    EXPECT_EQ(m.Port, 8883);
    EXPECT_EQ(m.Username, "hox");
    EXPECT_EQ(m.Password, "geheim");
    EXPECT_TRUE(m.Tls);
    EXPECT_EQ(m.CaFile, "/etc/ssl/ca.pem");
    EXPECT_EQ(m.CertFile, "/etc/hox/cert.pem");
    EXPECT_EQ(m.KeyFile, "/etc/hox/key.pem");
    EXPECT_EQ(m.ClientId, "kessel");
    EXPECT_EQ(m.TopicPrefix, "heizung/kessel");
    // An empty discovery_prefix is accepted and kept empty, whereas an empty topic_prefix is
    // refused.
    EXPECT_EQ(m.DiscoveryPrefix, "");
    EXPECT_FALSE(m.Retain);
    EXPECT_EQ(m.Qos, 1);
    EXPECT_TRUE(r.Conf.Metrics.Enabled);
}

// Empty sections and a missing file both give no problem and leave every default in place.
TEST(ServiceConf, MissingKeysAndFilesEnableNothing) {
    const TConfReading empty = ReadServiceConf("# nothing yet\n[mqtt]\n[metrics]\n");
    EXPECT_TRUE(empty.Problems.empty());
    EXPECT_FALSE(empty.Conf.Mqtt.Enabled());
    EXPECT_FALSE(empty.Conf.Metrics.Enabled);
    // Defaults with [mqtt] present but empty: port 1883, topic prefix "hoxmon", discovery prefix
    // "homeassistant", retain on.
    EXPECT_EQ(empty.Conf.Mqtt.Port, 1883);
    EXPECT_EQ(empty.Conf.Mqtt.TopicPrefix, "hoxmon");
    EXPECT_EQ(empty.Conf.Mqtt.DiscoveryPrefix, "homeassistant");
    EXPECT_TRUE(empty.Conf.Mqtt.Retain);

    test::TempDir dir;
    // The name is appended to Dir() without a separator, and the fresh temporary directory holds
    // no such file.
    const TConfReading missing = LoadServiceConf(dir.Dir() + "hoxmondata.conf");
    EXPECT_TRUE(missing.Problems.empty());
    EXPECT_FALSE(missing.Conf.Mqtt.Enabled());
}

TEST(ServiceConf, NamesTheLineAndKeyOfEveryProblemAndEnablesNothing) {
    struct TCase {
        std::string Text;
        std::vector<std::string> Problems;  // TConfProblem::Text() each
    };
    const TCase cases[] = {
        {"[mqtt]\nhost = \"b\"\nport = 0\n",
         {"line 3: mqtt.port: wants an integer from 1 to 65535"}},
        {"[mqtt]\nport = \"1883\"\n", {"line 2: mqtt.port: wants an integer from 1 to 65535"}},
        {"[mqtt]\nqos = 3\n", {"line 2: mqtt.qos: wants an integer from 0 to 2"}},
        {"[mqtt]\ntls = \"yes\"\n", {"line 2: mqtt.tls: wants true or false"}},
        {"[mqtt]\nhost = 1\n", {"line 2: mqtt.host: wants a text in double quotes"}},
        {"[mqtt]\nhost = \"a b\"\n",
         {"line 2: mqtt.host: wants a host name or address without blanks"}},
        {"[mqtt]\ntopic_prefix = \"a/#\"\n",
         {"line 2: mqtt.topic_prefix: must not hold the wildcards + or #"}},
        {"[mqtt]\ntopic_prefix = \"\"\n", {"line 2: mqtt.topic_prefix: must not be empty"}},
        {"[mqtt]\ndiscovery_prefix = \"/ha\"\n",
         {"line 2: mqtt.discovery_prefix: must not begin or end with /"}},
        {"[mqtt]\ncert_file = \"c.pem\"\n",
         {"line 2: mqtt.cert_file: cert_file and key_file go together; give both or neither"}},
        {"[mqtt]\nhots = \"b\"\nhost = \"b\"\n",
         {"line 2: mqtt.hots: unknown key; [mqtt] knows host, port, username, password, tls, "
          "ca_file, cert_file, key_file, client_id, topic_prefix, discovery_prefix, retain, "
          "qos"}},
        {"host = \"b\"\n[mqtt]\n",
         {"line 1: host: stands before the first section; keys belong in [mqtt], [metrics], "
          "[http], [auth], [logging], [alerts], [notify], [[alert]], [[forward]]"}},
        {"[mqtt]\n[web]\nport = 80\nbind = \"::\"\n",
         {"line 2: [web]: unknown section; known are [mqtt], [metrics], [http], [auth], "
          "[logging], [alerts], [notify], [[alert]], [[forward]]"}},
        {"[mqtt.tls]\nca = \"x\"\n",
         {"line 2: mqtt.tls.ca: unknown key; [mqtt] knows host, "
          "port, username, password, tls, ca_file, cert_file, "
          "key_file, client_id, topic_prefix, discovery_prefix, "
          "retain, qos"}},
        {"[metrics]\nenabled = true\nenabled = false\n",
         {"line 3: not valid TOML: Error while parsing key-value pair: cannot redefine existing "
          "boolean 'enabled'"}},
        {"[mqtt]\nhost = \"unterminated\n", {}},  // any syntax error, on line 2
        {"[metrics]\nenabled = 1\n[mqtt]\nport = 70000\n",
         {"line 2: metrics.enabled: wants true or false",
          "line 4: mqtt.port: wants an integer from 1 to 65535"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TConfReading r = ReadServiceConf(c.Text);
        ASSERT_FALSE(r.Problems.empty());
        // The syntax-error case: only its line and the "not valid TOML" prefix are fixed.
        if (c.Problems.empty()) {
            EXPECT_EQ(r.Problems.front().Line, 2);
            EXPECT_NE(r.Problems.front().Text().find("not valid TOML"), std::string::npos);
        }
        // Problems are compared in order; ASSERT_LT stops before indexing past a shorter result.
        for (size_t i = 0; i < c.Problems.size(); ++i) {
            ASSERT_LT(i, r.Problems.size());
            EXPECT_EQ(r.Problems[i].Text(), c.Problems[i]);
        }
        // Exactly the listed count, and one for a syntax error: max(0, 1) = 1.
        EXPECT_EQ(r.Problems.size(), std::max<size_t>(c.Problems.size(), 1));
        // Half a configuration would surprise: nothing is enabled.
        EXPECT_FALSE(r.Conf.Mqtt.Enabled());
        EXPECT_FALSE(r.Conf.Metrics.Enabled);
    }
}

// The sync interval is a span of time as a text: seconds, minutes or hours,
// at most an hour, since a power cut can cost all of it.
TEST(ServiceConf, ReadsTheSyncIntervalOfTheDayFiles) {
    // With no [logging] section the interval is zero seconds.
    EXPECT_EQ(ReadServiceConf("").Conf.Logging.SyncInterval, std::chrono::seconds(0));
    // A number with one unit letter s, m or h: "10m" is 10 × 60 = 600 seconds, "1h" is 3600; "0s"
    // is allowed.
    const std::pair<const char*, int> good[] = {
        {"\"60s\"", 60}, {"\"0s\"", 0}, {"\"10m\"", 600}, {"\"1h\"", 3600}, {"\"3600s\"", 3600}};
    for (const auto& [value, seconds] : good) {
        SCOPED_TRACE(value);
        const TConfReading r = ReadServiceConf(std::string("[logging]\nsync_interval = ") + value);
        ASSERT_TRUE(r.Problems.empty()) << r.Problems.front().Text();
        EXPECT_EQ(r.Conf.Logging.SyncInterval, std::chrono::seconds(seconds));
    }
    // Refused: a bare integer, no unit, no number, the unit d, a sign, "61m" (3660 s) and "2h"
    // (7200 s) over the hour, an oversized count and a leading blank; each gives exactly one
    // problem with the same text.
    for (const char* value : {"60", "\"60\"", "\"s\"", "\"1d\"", "\"-5s\"", "\"61m\"", "\"2h\"",
                              "\"99999999s\"", "\" 60s\""}) {
        SCOPED_TRACE(value);
        const TConfReading r = ReadServiceConf(std::string("[logging]\nsync_interval = ") + value);
        ASSERT_EQ(r.Problems.size(), 1u);
        EXPECT_EQ(r.Problems.front().Text(),
                  "line 2: logging.sync_interval: wants a time such as \"90s\", \"10m\" or "
                  "\"1h\", at most \"3600s\"");
    }
}

TEST(ServiceConf, ReadsTheWebServersAccessAndSaysWhenItNamesIt) {
    const TConfReading r = ReadServiceConf(R"([http]
listen = ["192.168.1.5", "::1"]
tls_cert = "/etc/hox/cert.pem"
tls_key = "/etc/hox/key.pem"
redirect_port = 8080
content_security_policy = "default-src 'self'"

[auth]
users_file = "users"
realm = "Keller"
allow_without_login = []
allow_plain_login = true
)");
    ASSERT_TRUE(r.Problems.empty()) << r.Problems.front().Text();
    // GivesAccess is true because the text names [http] or [auth].
    EXPECT_TRUE(r.GivesAccess);
    EXPECT_EQ(r.Conf.Http.Listen, (std::vector<std::string>{"192.168.1.5", "::1"}));
    EXPECT_EQ(r.Conf.Http.TlsCert, "/etc/hox/cert.pem");
    EXPECT_EQ(r.Conf.Http.TlsKey, "/etc/hox/key.pem");
    EXPECT_EQ(r.Conf.Http.RedirectPort, 8080);
    EXPECT_EQ(r.Conf.Http.ContentSecurityPolicy, "default-src 'self'");
    EXPECT_EQ(r.Conf.Auth.UsersFile, "users");
    EXPECT_EQ(r.Conf.Auth.Realm, "Keller");
    // An explicitly empty list overrides the loopback default shown below.
    EXPECT_TRUE(r.Conf.Auth.AllowWithoutLogin.empty());
    EXPECT_TRUE(r.Conf.Auth.AllowPlainLogin);

    // Without [http] or [auth]: GivesAccess is false and the defaults apply: listen on every IPv4
    // and IPv6 address, no login needed only from loopback.
    const TConfReading none = ReadServiceConf("[metrics]\nenabled = true\n");
    EXPECT_FALSE(none.GivesAccess);
    EXPECT_EQ(none.Conf.Http.Listen, (std::vector<std::string>{"0.0.0.0", "::"}));
    EXPECT_EQ(none.Conf.Auth.AllowWithoutLogin, (std::vector<std::string>{"127.0.0.1", "::1"}));

    // Problem is matched as a substring; GivesAccess is checked even when reading fails.
    struct TCase {
        const char* Text;
        const char* Problem;
        bool GivesAccess;
    };
    // A syntax error after [auth] still sets GivesAccess, while one after [mqtt] leaves it false;
    // a bare string for listen is refused, not wrapped in a list.
    for (const TCase& c : {
             TCase{"[http]\nlisten = \"::\"\n", "line 2: http.listen: wants a list of texts", true},
             TCase{"[http]\nlisten = [1, 2]\n", "line 2: http.listen: wants a list of texts", true},
             TCase{"[http]\ntls_cert = \"c\"\n", "http.tls_cert: tls_cert and tls_key go together",
                   true},
             TCase{"[http]\nredirect_port = 80\n", "http.redirect_port: redirects to HTTPS", true},
             TCase{"[auth]\nusers_file = \"u\n", "not valid TOML", true},
             TCase{"[mqtt]\nhost = \"b\n", "not valid TOML", false},
         }) {
        const TConfReading bad = ReadServiceConf(c.Text);
        ASSERT_FALSE(bad.Problems.empty()) << c.Text;
        EXPECT_NE(bad.Problems.front().Text().find(c.Problem), std::string::npos)
            << bad.Problems.front().Text();
        EXPECT_EQ(bad.GivesAccess, c.GivesAccess) << c.Text;
    }
}

TEST(ConfEdit, SetsListsFromCommasOrTomlArrays) {
    // Without brackets the value is split at commas, blanks after a comma are dropped, and each
    // item is quoted.
    EXPECT_EQ(EditServiceConf("", {"auth.allow_without_login=127.0.0.1, 192.168.1.0/24"}),
              "[auth]\nallow_without_login = [\"127.0.0.1\", \"192.168.1.0/24\"]\n");
    // A value in brackets is taken as a TOML array and replaces the old list whole.
    EXPECT_EQ(EditServiceConf("[http]\nlisten = [\"::\"]\n", {"http.listen=[\"0.0.0.0\"]"}),
              "[http]\nlisten = [\"0.0.0.0\"]\n");
}

TEST(ConfEdit, ChangesKeysInPlaceAndKeepsEverythingElse) {
    const std::string before =
        "# hoxmondata.conf\r\n"
        "[mqtt]\r\n"
        "host = \"old\"   # the broker\r\n"
        "port=1883\r\n"
        "\r\n"
        "# metrics for Grafana\r\n"
        "[metrics]\r\n"
        "enabled = false # off for now\r\n";
    // Bare texts get quotes, "on" becomes true, an already quoted password is kept as TOML text
    // with its escapes.
    const std::string after =
        EditServiceConf(before, {"mqtt.host=broker.lan", "mqtt.port=1884", "metrics.enabled=on",
                                 "mqtt.password=\"a \\\"b\\\" # c\"", "mqtt.qos=1"});
    // Changed keys keep their own spacing ("port=1884" stays without blanks) and trailing
    // comments; new keys go at the end of their section before the blank line, as "key = value",
    // with the file's CRLF endings.
    EXPECT_EQ(after,
              "# hoxmondata.conf\r\n"
              "[mqtt]\r\n"
              "host = \"broker.lan\"   # the broker\r\n"
              "port=1884\r\n"
              "password = \"a \\\"b\\\" # c\"\r\n"
              "qos = 1\r\n"
              "\r\n"
              "# metrics for Grafana\r\n"
              "[metrics]\r\n"
              "enabled = true # off for now\r\n");
    // Reading the result back shows the quoted '#' was not taken as a comment start.
    const TConfReading r = ReadServiceConf(after);
    ASSERT_TRUE(r.Problems.empty());
    EXPECT_EQ(r.Conf.Mqtt.Password, "a \"b\" # c");
    // Setting a key to what it holds changes nothing; a value with the
    // comment character in quotes is found whole.
    EXPECT_EQ(EditServiceConf(after, {"mqtt.password=a \"b\" # c"}), after);
}

TEST(ConfEdit, AddsMissingSectionsAndStartsEmptyFiles) {
    // Missing sections are appended, separated by a blank line.
    EXPECT_EQ(EditServiceConf("", {"mqtt.host=b", "metrics.enabled=true"}),
              "[mqtt]\nhost = \"b\"\n\n[metrics]\nenabled = true\n");
    // A last line without a newline gets one before the new section.
    EXPECT_EQ(EditServiceConf("# mine\n[metrics]\nenabled = true", {"mqtt.port=1"}),
              "# mine\n[metrics]\nenabled = true\n\n[mqtt]\nport = 1\n");
}

TEST(ConfEdit, RefusesBadSettingsAndLeavesTheTextAlone) {
    const std::string text = "[mqtt]\nhost = \"b\"\n";
    struct TCase {
        std::vector<std::string> Settings;
        std::string Problem;
    };
    // A known section with an unknown key, a key in [http] that it lacks and a setting without a
    // dot are refused separately; pairing rules are checked on the edited result, so cert_file
    // alone fails; in the last case one bad setting among two makes the whole edit fail and names
    // only it.
    const TCase cases[] = {
        {{"mqtt.port=99999"}, "mqtt.port: wants an integer from 1 to 65535"},
        {{"mqtt.port=abc"}, "mqtt.port: wants an integer"},
        {{"mqtt.tls=vielleicht"}, "mqtt.tls: wants true or false"},
        {{"mqtt.hots=x"}, "mqtt.hots: unknown key"},
        {{"http.port=80"}, "http.port: unknown key"},
        {{"port=80"}, "\"port=80\": wants section.key=value"},
        {{"mqtt.host=\"unterminated"}, "mqtt.host: wants a text"},
        {{"mqtt.cert_file=c.pem"},
         "mqtt.cert_file: cert_file and key_file go together; give both or neither"},
        {{"mqtt.port=1884", "mqtt.qos=5"}, "mqtt.qos: wants an integer from 0 to 2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Settings.back());
        try {
            EditServiceConf(text, c.Settings);
            ADD_FAILURE() << "no error";
        } catch (const EConfEditError& e) {
            // Exactly one problem per case, given as "section.key: reason" without a line number.
            ASSERT_EQ(e.Problems().size(), 1u) << e.Problems()[1];
            EXPECT_EQ(e.Problems()[0], c.Problem);
        }
    }
    // A file the service would refuse is mended by hand first.
    EXPECT_THROW(EditServiceConf("[mqtt]\nport = 0\n", {"mqtt.host=b"}), EConfEditError);
    // A value spread over lines with triple quotes also makes the edit throw.
    EXPECT_THROW(EditServiceConf("[mqtt]\nhost = \"\"\"\nb\"\"\"\n", {"mqtt.host=c"}),
                 EConfEditError);
}

}  // namespace
}  // namespace hox
