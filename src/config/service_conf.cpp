/*
 * Reads the TOML text of hoxmondata.conf into a TServiceConf through one static table of keys,
 * each pairing its section, name, kind and help with a function that checks a value and stores it.
 * ReadEntries walks the parsed entries in file order, hands [[alert]] and [[forward]] entries to
 * their own readers, applies each known key through the table and collects a problem, with its
 * line, for every unknown section, unknown key or rejected value. Rules that join keys are checked
 * after all entries; any problem at all resets the configuration to its defaults. CheckServiceConf
 * goes further and checks the monitor list and the certificate and login files the text names, and
 * the table is also offered to other code through ConfKeys, FindConfKey and ConfValueProblem.
 */
#include "config/service_conf.h"

#include <functional>
#include <set>

#include "config/alert_conf.h"
#include "config/forward_conf.h"
#include "formats/toml.h"
#include "http/http_address.h"
#include "http/http_client.h"
#include "http/login_users.h"
#include "monitor/monitor_list.h"
#include "os/errors.h"
#include "os/file.h"
#include "os/stream.h"

namespace hox {

namespace {

// A key with the function that checks a value and stores it; Apply returns
// a complaint, or the empty text once the value is stored.
struct TConfKey {
    // The public description of the key, which ConfKeys and FindConfKey hand out.
    TConfKeyInfo Info;
    // Writes into the TServiceConf it is given only when the value passes; on a complaint the
    // configuration keeps its earlier value.
    std::function<std::string(TServiceConf&, const TTomlValue&)> Apply;
};

using TTextCheck = std::function<std::string(const std::string&)>;

TConfKey TextKey(std::string_view section, std::string_view name, std::string_view help,
                 std::string& (*field)(TServiceConf&), TTextCheck check = nullptr) {
    // field is a plain function pointer, which the captureless lambdas of the table convert to,
    // giving access to the member of any TServiceConf passed in.
    return {{section, name, TConfKind::ckText, help},
            [field, check](TServiceConf& conf, const TTomlValue& value) -> std::string {
                const std::string* text = std::get_if<std::string>(&value);
                if (text == nullptr) {
                    return "wants a text in double quotes";
                }
                if (text->find('\0') != std::string::npos) {
                    return "holds a NUL character";
                }
                // The check is optional; without one any string free of NUL bytes is stored, the
                // empty one included.
                if (check) {
                    if (std::string complaint = check(*text); !complaint.empty()) {
                        return complaint;
                    }
                }
                field(conf) = *text;
                return {};
            }};
}

TConfKey IntegerKey(std::string_view section, std::string_view name, std::string_view help,
                    int32_t& (*field)(TServiceConf&), int32_t lo, int32_t hi) {
    return {{section, name, TConfKind::ckInteger, help},
            [field, lo, hi](TServiceConf& conf, const TTomlValue& value) -> std::string {
                const int64_t* number = std::get_if<int64_t>(&value);
                // The range test runs on the 64-bit value before narrowing, so 70000 for a port
                // with range 1 to 65535 is refused, not cut down.
                if (number == nullptr || *number < lo || *number > hi) {
                    return "wants an integer from " + std::to_string(lo) + " to " +
                           std::to_string(hi);
                }
                field(conf) = static_cast<int32_t>(*number);
                return {};
            }};
}

// check judges each text of the list on its own.
TConfKey TextListKey(std::string_view section, std::string_view name, std::string_view help,
                     std::vector<std::string>& (*field)(TServiceConf&), TTextCheck check) {
    return {{section, name, TConfKind::ckTextList, help},
            [field, check](TServiceConf& conf, const TTomlValue& value) -> std::string {
                // A single text instead of a list is refused; the key wants the list form even for
                // one entry.
                const TTomlTexts* texts = std::get_if<TTomlTexts>(&value);
                if (texts == nullptr) {
                    return "wants a list of texts: [\"...\", \"...\"]";
                }
                for (const std::string& text : *texts) {
                    // Empty texts and NUL bytes are refused for every list before the key's own
                    // check runs.
                    if (text.empty() || text.find('\0') != std::string::npos) {
                        return "holds an empty text or a NUL character";
                    }
                    // check is called without a null test, so each list key must be given one.
                    if (std::string complaint = check(text); !complaint.empty()) {
                        return complaint;
                    }
                }
                // The whole list replaces the old one, and only after every text has passed: one
                // bad address leaves the field untouched.
                field(conf) = *texts;
                return {};
            }};
}

TConfKey BooleanKey(std::string_view section, std::string_view name, std::string_view help,
                    bool& (*field)(TServiceConf&)) {
    return {{section, name, TConfKind::ckBoolean, help},
            [field](TServiceConf& conf, const TTomlValue& value) -> std::string {
                // Only a TOML boolean counts here; true and false written in quotes are texts and
                // get the complaint.
                const bool* flag = std::get_if<bool>(&value);
                if (flag == nullptr) {
                    return "wants true or false";
                }
                field(conf) = *flag;
                return {};
            }};
}

// A span of time as a text: whole seconds, minutes or hours ("90s", "10m",
// "1h"), from 0 to limit.
TConfKey DurationKey(std::string_view section, std::string_view name, std::string_view help,
                     std::chrono::seconds& (*field)(TServiceConf&), std::chrono::seconds limit) {
    // Registered as a text key since the value is written as a quoted text such as "90s".
    return {{section, name, TConfKind::ckText, help},
            [field, limit](TServiceConf& conf, const TTomlValue& value) -> std::string {
                // Checking and storing are left to ReadConfDuration, which gets the field itself
                // and the key's upper limit.
                return ReadConfDuration(value, limit, field(conf));
            }};
}

// A host name or address as the resolver takes it: no blanks or controls.
std::string HostCheck(const std::string& host) {
    for (unsigned char c : host) {
        // c <= 0x20 takes in the space as well as all controls, so "my host" is refused.
        if (c <= 0x20 || c == 0x7F) {
            return "wants a host name or address without blanks";
        }
    }
    return {};
}

// Topic levels that subscribers can name: no wildcards, no empty level at
// either end. Empty is allowed only where the key says so.
TTextCheck TopicCheck(bool emptyAllowed) {
    // The lambda keeps emptyAllowed, so one function makes both the strict check of topic_prefix
    // and the lenient one of discovery_prefix.
    return [emptyAllowed](const std::string& topic) -> std::string {
        if (topic.empty()) {
            return emptyAllowed ? "" : "must not be empty";
        }
        // "home/+/temp" and "home/#" are refused, since these characters are wildcards only
        // subscriptions may use.
        if (topic.find_first_of("+#") != std::string::npos) {
            return "must not hold the wildcards + or #";
        }
        // "/home" and "home/" are refused; inner slashes, as in "home/heating", are allowed.
        if (topic.front() == '/' || topic.back() == '/') {
            return "must not begin or end with /";
        }
        return {};
    };
}

// What the web server can listen on: an address of this machine's kinds,
// never a host name, whose address could change under a running server.
std::string ListenCheck(const std::string& text) {
    // Only literal addresses pass; "localhost" is refused although it would resolve.
    if (!ParseIpAddress(text)) {
        return "\"" + text + "\" is no IP address (such as 0.0.0.0, :: or 192.168.1.20)";
    }
    return {};
}

std::string NetworkCheck(const std::string& text) {
    if (!ParseIpNetwork(text)) {
        return "\"" + text + "\" is no IP address or CIDR range (such as 192.168.1.0/24)";
    }
    return {};
}

std::string ClientIdCheck(const std::string& id) {
    if (id.empty()) {
        return "must not be empty";
    }
    // MQTT 3.1.1 brokers need to accept only 23 bytes; most take more, so
    // the limit is the protocol's string length.
    if (id.size() > 65535) {
        return "is too long";
    }
    return {};
}

std::string WebhookCheck(const std::string& text) {
    // Any '@' is refused before the URL is parsed, so a login cannot be written into the URL.
    if (text.find('@') != std::string::npos) {
        return "\"" + text +
               "\": give a login as a header (headers = [\"Authorization: ...\"]), "
               "not in the URL";
    }
    if (!ParseHttpUrl(text)) {
        return "\"" + text + "\" is no http:// or https:// URL";
    }
    return {};
}

// "Name: value", which goes into a request as one header line.
std::string HeaderCheck(const std::string& text) {
    const size_t colon = text.find(':');
    // A colon at position 0 means an empty name; no colon means no name at all.
    if (colon == 0 || colon == std::string::npos) {
        return "wants \"Name: value\"";
    }
    // The name is the part before the first colon: in "Authorization: Bearer x" the 13 bytes of
    // "Authorization", each tested for blanks, controls, bytes from 0x7F up and HTTP separator
    // characters.
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) !=
                std::string_view::npos) {
            return "wants \"Name: value\" with a name of letters, digits and '-'";
        }
    }
    // The whole text, value included, may hold tabs but no other control character, so it cannot
    // split into two header lines.
    for (unsigned char c : text) {
        if (c < 0x20 && c != '\t') {
            return "must not hold line breaks or control characters";
        }
    }
    return {};
}

std::string SmtpTlsCheck(const std::string& text) {
    // An exact, case-sensitive match: "STARTTLS" is refused.
    return text == "starttls" || text == "tls" ? "" : "wants \"starttls\" or \"tls\"";
}

// A bare address ("heizung@example.org"), which goes into the SMTP envelope.
std::string AddressCheck(const std::string& text) {
    const size_t at = text.find('@');
    // Refuses a missing or leading '@', an '@' at the end, and blanks, angle brackets, commas,
    // semicolons and quotes anywhere; "a@b" passes, "@b", "a@" and "Name <a@b>" do not.
    if (at == 0 || at == std::string::npos || at + 1 == text.size() ||
        text.find_first_of(" \t\r\n<>,;\"", 0) != std::string::npos) {
        return "\"" + text + "\" is no mail address such as heizung@example.org";
    }
    return {};
}

std::string FormatCheck(const std::string& text) {
    // Exact, case-sensitive match, like SmtpTlsCheck.
    return text == "json" || text == "ntfy" ? "" : "wants \"json\" or \"ntfy\"";
}

const std::vector<TConfKey>& Keys() {
    // A function-local static, so the table is built once, at the first call, and the pointers
    // FindKey returns into it stay valid for the life of the program. Its order is the order in
    // which KnownKeys, KnownSections and ConfKeys list keys and sections.
    static const std::vector<TConfKey> keys = {
        TextKey(
            "mqtt", "host", "broker's host name or address; setting it enables MQTT",
            [](TServiceConf& c) -> std::string& { return c.Mqtt.Host; }, HostCheck),
        IntegerKey(
            "mqtt", "port", "broker's port, 1 to 65535 (1883, with TLS often 8883)",
            [](TServiceConf& c) -> int32_t& { return c.Mqtt.Port; }, 1, 65535),
        TextKey("mqtt", "username", "login name; empty for none",
                [](TServiceConf& c) -> std::string& { return c.Mqtt.Username; }),
        TextKey("mqtt", "password", "login password",
                [](TServiceConf& c) -> std::string& { return c.Mqtt.Password; }),
        BooleanKey("mqtt", "tls", "connect with TLS",
                   [](TServiceConf& c) -> bool& { return c.Mqtt.Tls; }),
        TextKey("mqtt", "ca_file", "CA certificates (PEM); empty for the system's",
                [](TServiceConf& c) -> std::string& { return c.Mqtt.CaFile; }),
        TextKey("mqtt", "cert_file", "client certificate (PEM), with key_file",
                [](TServiceConf& c) -> std::string& { return c.Mqtt.CertFile; }),
        TextKey("mqtt", "key_file", "client key (PEM), with cert_file",
                [](TServiceConf& c) -> std::string& { return c.Mqtt.KeyFile; }),
        TextKey(
            "mqtt", "client_id", "client id; a named instance appends -NAME",
            [](TServiceConf& c) -> std::string& { return c.Mqtt.ClientId; }, ClientIdCheck),
        TextKey(
            "mqtt", "topic_prefix", "topics begin with it; a named instance appends /NAME",
            [](TServiceConf& c) -> std::string& { return c.Mqtt.TopicPrefix; }, TopicCheck(false)),
        TextKey(
            "mqtt", "discovery_prefix", "Home Assistant discovery; empty turns it off",
            [](TServiceConf& c) -> std::string& { return c.Mqtt.DiscoveryPrefix; },
            TopicCheck(true)),
        BooleanKey("mqtt", "retain", "the broker keeps the latest value of each monitor",
                   [](TServiceConf& c) -> bool& { return c.Mqtt.Retain; }),
        IntegerKey(
            "mqtt", "qos", "quality of service of the messages, 0 to 2",
            [](TServiceConf& c) -> int32_t& { return c.Mqtt.Qos; }, 0, 2),
        BooleanKey("metrics", "enabled", "GET /metrics (Prometheus) on the web server's port",
                   [](TServiceConf& c) -> bool& { return c.Metrics.Enabled; }),
        TextListKey(
            "http", "listen", "IP addresses to listen on; default all: [\"0.0.0.0\", \"::\"]",
            [](TServiceConf& c) -> std::vector<std::string>& { return c.Http.Listen; },
            ListenCheck),
        TextKey("http", "tls_cert", "certificate chain (PEM); with tls_key: HTTPS",
                [](TServiceConf& c) -> std::string& { return c.Http.TlsCert; }),
        TextKey("http", "tls_key", "the certificate's private key (PEM)",
                [](TServiceConf& c) -> std::string& { return c.Http.TlsKey; }),
        IntegerKey(
            "http", "redirect_port", "a plain port that redirects to HTTPS; 0 for none",
            [](TServiceConf& c) -> int32_t& { return c.Http.RedirectPort; }, 0, 65535),
        TextKey("http", "content_security_policy",
                "Content-Security-Policy of every answer; empty: own scripts and styles only",
                [](TServiceConf& c) -> std::string& { return c.Http.ContentSecurityPolicy; }),
        TextKey("auth", "users_file", "logins (hoxmonctl user add); empty: no login",
                [](TServiceConf& c) -> std::string& { return c.Auth.UsersFile; }),
        TextKey("auth", "realm", "the name browsers show when they ask for the login",
                [](TServiceConf& c) -> std::string& { return c.Auth.Realm; }),
        TextListKey(
            "auth", "allow_without_login", "addresses or CIDR ranges that need no login",
            [](TServiceConf& c) -> std::vector<std::string>& { return c.Auth.AllowWithoutLogin; },
            NetworkCheck),
        BooleanKey("auth", "allow_plain_login",
                   "take logins over plain HTTP from other addresses too",
                   [](TServiceConf& c) -> bool& { return c.Auth.AllowPlainLogin; }),
        DurationKey(
            "logging", "sync_interval",
            "how long samples may wait for the disk (\"60s\"): a power cut can cost that much; "
            "default \"0s\", every poll",
            [](TServiceConf& c) -> std::chrono::seconds& { return c.Logging.SyncInterval; },
            std::chrono::hours(1)),
        DurationKey(
            "alerts", "silent_after",
            "the data service or a logged monitor silent this long is an alert; default \"5m\"",
            [](TServiceConf& c) -> std::chrono::seconds& { return c.Alerts.SilentAfter; },
            std::chrono::hours(24)),
        DurationKey(
            "alerts", "min_interval",
            "at most one notification per alert in this time; default \"10m\"",
            [](TServiceConf& c) -> std::chrono::seconds& { return c.Alerts.MinInterval; },
            std::chrono::hours(24)),
        BooleanKey("alerts", "data_service_silent",
                   "alert when the data service has not answered for silent_after",
                   [](TServiceConf& c) -> bool& { return c.Alerts.DataServiceSilent; }),
        BooleanKey("alerts", "day_files_unwritten", "alert when day files cannot be written",
                   [](TServiceConf& c) -> bool& { return c.Alerts.DayFilesUnwritten; }),
        BooleanKey("alerts", "monitor_silent",
                   "alert when a logged monitor has had no value for silent_after",
                   [](TServiceConf& c) -> bool& { return c.Alerts.MonitorSilent; }),
        TextListKey(
            "notify", "webhook", "URLs that alerts are posted to (http:// or https://)",
            [](TServiceConf& c) -> std::vector<std::string>& { return c.Notify.Webhooks; },
            WebhookCheck),
        TextListKey(
            "notify", "headers", "headers of every webhook post: [\"Authorization: Bearer ...\"]",
            [](TServiceConf& c) -> std::vector<std::string>& { return c.Notify.Headers; },
            HeaderCheck),
        TextKey(
            "notify", "format", "\"json\" (a JSON document) or \"ntfy\" (the message as text)",
            [](TServiceConf& c) -> std::string& { return c.Notify.Format; }, FormatCheck),
        TextKey("notify", "ca_file",
                "CA certificates (PEM) of HTTPS webhooks and mail; empty: the system's",
                [](TServiceConf& c) -> std::string& { return c.Notify.CaFile; }),
        BooleanKey("notify", "mqtt", "alerts on the broker of [mqtt] when it is on; default true",
                   [](TServiceConf& c) -> bool& { return c.Notify.Mqtt; }),
        TextKey(
            "notify", "smtp_host", "mail server for alerts; setting it enables e-mail",
            [](TServiceConf& c) -> std::string& { return c.Notify.SmtpHost; }, HostCheck),
        IntegerKey(
            "notify", "smtp_port", "mail server's port, 1 to 65535 (587, or 465 with tls)",
            [](TServiceConf& c) -> int32_t& { return c.Notify.SmtpPort; }, 1, 65535),
        TextKey(
            "notify", "smtp_tls", "\"starttls\" (default) or \"tls\" (implicit, port 465)",
            [](TServiceConf& c) -> std::string& { return c.Notify.SmtpTls; }, SmtpTlsCheck),
        TextKey("notify", "smtp_user", "login name at the mail server; empty for none",
                [](TServiceConf& c) -> std::string& { return c.Notify.SmtpUser; }),
        TextKey("notify", "smtp_password", "login password at the mail server",
                [](TServiceConf& c) -> std::string& { return c.Notify.SmtpPassword; }),
        TextKey(
            "notify", "from", "sender address of alert mails",
            [](TServiceConf& c) -> std::string& { return c.Notify.From; }, AddressCheck),
        TextListKey(
            "notify", "to", "addresses alert mails go to",
            [](TServiceConf& c) -> std::vector<std::string>& { return c.Notify.To; }, AddressCheck),
    };
    return keys;
}

const TConfKey* FindKey(std::string_view section, std::string_view name) {
    // A linear search over the table; section and name must both match exactly, case included.
    for (const TConfKey& key : Keys()) {
        if (key.Info.Section == section && key.Info.Name == name) {
            return &key;
        }
    }
    return nullptr;
}

// Comma-separated names of the section's keys in table order; empty for a section the table does
// not have, which is how ReadEntries tells an unknown section.
std::string KnownKeys(std::string_view section) {
    std::string names;
    for (const TConfKey& key : Keys()) {
        if (key.Info.Section == section) {
            names += (names.empty() ? "" : ", ") + std::string(key.Info.Name);
        }
    }
    return names;
}

std::string KnownSections() {
    std::string names;
    // A section is listed once, at its first key in the table, in table order, with its brackets:
    // "[mqtt], [metrics], ...".
    std::set<std::string_view> seen;
    for (const TConfKey& key : Keys()) {
        if (seen.insert(key.Info.Section).second) {
            names += (names.empty() ? "[" : ", [") + std::string(key.Info.Section) + "]";
        }
    }
    // The array tables have no keys in the table, so they are appended by hand.
    return names + ", [[alert]], [[forward]]";
}

int LineOf(const std::vector<TTomlEntry>& entries, std::string_view table, std::string_view key) {
    // The last entry with that table and key wins; 0 when the key is not in the file, which
    // TConfProblem::Text shows without a line prefix.
    int line = 0;
    for (const TTomlEntry& entry : entries) {
        if (entry.Table == table && entry.Key == key) {
            line = entry.Line;
        }
    }
    return line;
}

// Rules that join keys; checked once every key has its value.
void CheckTogether(const TConfReading& reading, const std::vector<TTomlEntry>& entries,
                   std::vector<TConfProblem>& problems) {
    const TMqttConf& mqtt = reading.Conf.Mqtt;
    // True when exactly one of the two files is given; the problem is put on the key that was
    // written, so its line can be found.
    if (mqtt.CertFile.empty() != mqtt.KeyFile.empty()) {
        const std::string given = mqtt.CertFile.empty() ? "key_file" : "cert_file";
        problems.push_back({LineOf(entries, "mqtt", given), "mqtt." + given,
                            "cert_file and key_file go together; give both or neither"});
    }
    const THttpConf& http = reading.Conf.Http;
    if (http.TlsCert.empty() != http.TlsKey.empty()) {
        const std::string given = http.TlsCert.empty() ? "tls_key" : "tls_cert";
        problems.push_back({LineOf(entries, "http", given), "http." + given,
                            "tls_cert and tls_key go together; give both or neither"});
    }
    const TNotifyConf& notify = reading.Conf.Notify;
    // Setting smtp_host turns mail on, so from and at least one to address are needed too.
    if (!notify.SmtpHost.empty() && (notify.From.empty() || notify.To.empty())) {
        problems.push_back({LineOf(entries, "notify", "smtp_host"), "notify.smtp_host",
                            "mail needs from and to as well"});
    }
    // Tested on tls_cert alone; a tls_key without a cert has been reported above already.
    if (http.RedirectPort != 0 && http.TlsCert.empty()) {
        problems.push_back({LineOf(entries, "http", "redirect_port"), "http.redirect_port",
                            "redirects to HTTPS, which needs tls_cert and tls_key"});
    }
}

// Whether a text that is no valid TOML opens an [http] or [auth] table.
bool MentionsAccess(std::string_view text) {
    // Both tables are searched; one match at the start of a line, after blanks or tabs only, is
    // enough.
    for (std::string_view table : {"[http]", "[auth]"}) {
        for (size_t at = text.find(table); at != std::string_view::npos;
             at = text.find(table, at + 1)) {
            // rfind from the match finds the newline before it, if any; the text from there to the
            // match must be blanks, so a commented "# [http]" does not count.
            const size_t lineStart = text.rfind('\n', at);
            const size_t from = lineStart == std::string_view::npos ? 0 : lineStart + 1;
            if (text.substr(from, at - from).find_first_not_of(" \t") == std::string_view::npos) {
                return true;
            }
        }
    }
    return false;
}

// An entry of an [[alert]] table: its header begins a rule, a key goes to
// the rule it stands in.
void ReadAlertEntry(const TTomlEntry& entry, TConfReading& reading) {
    std::vector<TAlertRule>& rules = reading.Conf.Alerts.Rules;
    // Item 0 marks an entry outside an array table: the header of a plain [alert] table gets the
    // complaint once, and the keys under it are passed over without further problems.
    if (entry.Item == 0) {
        if (entry.Key.empty()) {
            reading.Problems.push_back(
                {entry.Line, "[alert]", "each rule is a table of its own: write [[alert]]"});
        }
        return;
    }
    if (entry.Key.empty()) {
        // An empty key with an item number is the [[alert]] header itself: it opens a new rule and
        // gives it the header's line.
        rules.push_back({});
        rules.back().Line = entry.Line;
        return;
    }
    // The header entry comes before its keys, so rules.back() is the rule the key stands in.
    TAlertRule& rule = rules.back();
    const std::string complaint = ApplyAlertKey(rule, entry.Key, entry.Value, entry.Line);
    if (!complaint.empty()) {
        // A name read earlier in the same table labels the complaint, as "alert.boiler.above";
        // before any name it is "alert.above".
        const std::string name = rule.Name.empty() ? "alert" : "alert." + rule.Name;
        reading.Problems.push_back({entry.Line, name + "." + entry.Key, complaint});
    }
}

// An entry of a [[forward]] table: its header begins a target, a key goes
// to the target it stands in.
void ReadForwardEntry(const TTomlEntry& entry, TConfReading& reading) {
    std::vector<TForwardTarget>& targets = reading.Conf.Forward;
    // The same scheme as ReadAlertEntry: a plain [forward] table is refused once at its header and
    // its keys are passed over.
    if (entry.Item == 0) {
        if (entry.Key.empty()) {
            reading.Problems.push_back(
                {entry.Line, "[forward]", "each target is a table of its own: write [[forward]]"});
        }
        return;
    }
    if (entry.Key.empty()) {
        // An [[forward]] header opens a new target, which remembers the header's line for
        // CheckForwardTargets.
        targets.push_back({});
        targets.back().Line = entry.Line;
        return;
    }
    const std::string complaint = ApplyForwardKey(targets.back(), entry.Key, entry.Value);
    if (!complaint.empty()) {
        reading.Problems.push_back({entry.Line, "forward." + entry.Key, complaint});
    }
}

TConfReading ReadEntries(std::string_view text, std::vector<TTomlEntry>& entries) {
    TConfReading reading;
    // A parse error ends the reading at once with one problem, at the line the parser names.
    try {
        entries = ParseToml(text);
    } catch (const ETomlError& e) {
        reading.Problems.push_back({e.Line(), "", "not valid TOML: " + e.Reason()});
        // Without entries the flag has to come from the raw text, so an invalid file that opens
        // [http] or [auth] still counts as giving access.
        reading.GivesAccess = MentionsAccess(text);
        return reading;
    }
    // Every entry of an unknown section arrives here, the header and each key; the set lets only
    // the first of them raise a problem.
    std::set<std::string> badSections;
    for (const TTomlEntry& entry : entries) {
        // Set by any entry of [http] or [auth], the header alone included, whether or not its
        // value is accepted.
        reading.GivesAccess = reading.GivesAccess || entry.Table == "http" || entry.Table == "auth";
        if (entry.Table == "alert") {
            ReadAlertEntry(entry, reading);
            continue;
        }
        if (entry.Table == "forward") {
            ReadForwardEntry(entry, reading);
            continue;
        }
        // An empty table name means the key stands before any section header.
        if (entry.Table.empty()) {
            reading.Problems.push_back(
                {entry.Line, entry.Key,
                 "stands before the first section; keys belong in " + KnownSections()});
            continue;
        }
        // Relies on each section of the table having at least one key.
        if (KnownKeys(entry.Table).empty()) {
            if (badSections.insert(entry.Table).second) {
                reading.Problems.push_back({entry.Line, "[" + entry.Table + "]",
                                            "unknown section; known are " + KnownSections()});
            }
            continue;
        }
        // A header entry of a known section carries no key and needs nothing further.
        if (entry.Key.empty()) {
            continue;  // an empty known section
        }
        const std::string name = entry.Table + "." + entry.Key;
        const TConfKey* key = FindKey(entry.Table, entry.Key);
        if (key == nullptr) {
            reading.Problems.push_back(
                {entry.Line, name,
                 "unknown key; [" + entry.Table + "] knows " + KnownKeys(entry.Table)});
            continue;
        }
        // The key's Apply checks the value and stores it; a rejected value leaves the default in
        // place and adds the complaint.
        if (std::string complaint = key->Apply(reading.Conf, entry.Value); !complaint.empty()) {
            reading.Problems.push_back({entry.Line, name, complaint});
        }
    }
    // The joint rules run after the loop, so they see every key's final value whatever the order
    // of the file.
    CheckTogether(reading, entries, reading.Problems);
    CheckAlertRules(reading.Conf.Alerts.Rules, reading.Problems);
    CheckForwardTargets(reading.Conf.Forward, reading.Problems);
    if (!reading.Problems.empty()) {
        // Half a configuration would be a surprise: every key keeps its default.
        reading.Conf = TServiceConf();
    }
    // GivesAccess and the problems survive the reset, so callers learn both even when nothing is
    // applied.
    return reading;
}

}  // namespace

std::string TConfProblem::Text() const {
    std::string text;
    if (Line > 0) {
        text = "line " + std::to_string(Line) + ": ";
    }
    if (!Key.empty()) {
        text += Key + ": ";
    }
    return text + Message;
}

std::string TConfReading::Summary() const {
    // Problems are preferred over FileProblems for the first text; at least one problem must
    // exist, since front() is taken of one of the two lists.
    const TConfProblem& first = Problems.empty() ? FileProblems.front() : Problems.front();
    // The count of the other problems from both lists: with three in all, the first is shown with
    // "(and 2 more; ...)".
    const size_t more = Problems.size() + FileProblems.size() - 1;
    return first.Text() + (more == 0 ? std::string()
                                     : " (and " + std::to_string(more) +
                                           " more; \"hoxmonctl config check\" lists them)");
}

TConfReading ReadServiceConf(std::string_view text) {
    std::vector<TTomlEntry> entries;
    // Only the text is read; no files it names are looked at, unlike CheckServiceConfText.
    return ReadEntries(text, entries);
}

namespace {

// The text of the file at path; false, with failed the reading to give, for
// a file that is missing (the defaults) or cannot be read.
bool ReadConfFile(const std::string& path, std::string& text, TConfReading& failed) {
    // A missing file is no problem: false with an empty failed reading, whose configuration is all
    // defaults.
    if (!FileExists(path)) {
        return false;
    }
    try {
        text = ReadFileBytes(path);
        return true;
    } catch (const std::exception& e) {
        // What it asks for is unknown: no web server without its login.
        failed.Problems.push_back({0, "", std::string("cannot be read: ") + e.what()});
        // A file that exists but cannot be read counts as giving access, so a caller that refuses
        // access without a good reading stays on the safe side.
        failed.GivesAccess = true;
        return false;
    }
}

// Relative paths of the file are taken from its folder, as the service takes
// them from its program directory, where the file lies.
void CheckFiles(TConfReading& reading, const std::vector<TTomlEntry>& entries,
                const std::string& path) {
    // The same access settings the service would use, with relative paths resolved against the
    // file's folder.
    const THttpAccessSettings access = HttpAccessOf(reading.Conf, ExtractFilePath(path));
    if (!access.TlsCert.empty()) {
        try {
            // Problems with the certificate and key files go to FileProblems, so the configuration
            // read from the text stays in effect.
            THttpServer::CheckTls(access.TlsCert, access.TlsKey);
        } catch (const std::exception& e) {
            reading.FileProblems.push_back(
                {LineOf(entries, "http", "tls_cert"), "http.tls_cert", e.what()});
        }
    }
    if (!access.Login.UsersFile.empty()) {
        try {
            // A users file is of no use when logins are not available, so that is reported as a
            // problem of the key.
            if (!THttpServer::LoginAvailable()) {
                throw EError("this build has no login support");
            }
            TLoginUsers::Load(access.Login.UsersFile);
        } catch (const std::exception& e) {
            reading.FileProblems.push_back(
                {LineOf(entries, "auth", "users_file"), "auth.users_file", e.what()});
        }
    }
}

// The monitors the rules name, in the monitor list beside the file. Without
// a list that can be read nothing is known about them, and the service
// itself says what is wrong with the list.
void CheckRuleMonitors(TConfReading& reading, const std::string& path) {
    // Without rules no monitor list needs to be read.
    const std::vector<TAlertRule>& rules = reading.Conf.Alerts.Rules;
    if (rules.empty()) {
        return;
    }
    TMonitorList monitors;
    try {
        const std::string list = ExtractFilePath(path) + "monitorlist.json";
        // A missing list, or one LoadFromJsonFile does not take, ends the check without any
        // problem.
        if (!FileExists(list) || !monitors.LoadFromJsonFile(list)) {
            return;
        }
    } catch (const std::exception&) {
        return;
    }
    // Unknown monitors are problems of the text, so, as in ReadEntries, they reset the
    // configuration to its defaults.
    CheckAlertMonitors(rules, monitors, reading.Problems);
    if (!reading.Problems.empty()) {
        reading.Conf = TServiceConf();
    }
}

}  // namespace

TConfReading CheckServiceConf(const std::string& path) {
    std::string text;
    TConfReading failed;
    // The same reading as LoadServiceConf for a missing or unreadable file; a readable file gets
    // the full check.
    return ReadConfFile(path, text, failed) ? CheckServiceConfText(text, path) : failed;
}

TConfReading CheckServiceConfText(std::string_view text, const std::string& path) {
    std::vector<TTomlEntry> entries;
    TConfReading reading = ReadEntries(text, entries);
    // The monitor check runs only on a clean reading, and the file check only if that stayed
    // clean, so each works on a complete configuration.
    if (reading.Problems.empty()) {
        CheckRuleMonitors(reading, path);
    }
    if (reading.Problems.empty()) {
        CheckFiles(reading, entries, path);
    }
    return reading;
}

THttpAccessSettings HttpAccessOf(const TServiceConf& conf, const std::string& dir) {
    auto inDir = [&dir](const std::string& path) {
        // A leading '/' or a drive letter such as "C:" counts as absolute; anything else is joined
        // to dir, which is put in front as it is, so it must end in a separator.
        const bool absolute = path.starts_with('/') || (path.size() > 1 && path[1] == ':');
        // An empty path stays empty, so an unset file keeps meaning none: "" does not become the
        // folder itself.
        return path.empty() || absolute ? path : dir + path;
    };
    THttpAccessSettings access;
    // The default addresses are every address, also on a system without IPv6.
    if (conf.Http.Listen != THttpConf().Listen) {
        access.Listen = conf.Http.Listen;
    }
    access.TlsCert = inDir(conf.Http.TlsCert);
    access.TlsKey = inDir(conf.Http.TlsKey);
    // IntegerKey keeps redirect_port within 0 to 65535, so the narrowing keeps its value.
    access.RedirectPort = static_cast<uint16_t>(conf.Http.RedirectPort);
    access.Login = {inDir(conf.Auth.UsersFile), conf.Auth.Realm, conf.Auth.AllowWithoutLogin,
                    conf.Auth.AllowPlainLogin};
    // An empty policy leaves the access default in place.
    if (!conf.Http.ContentSecurityPolicy.empty()) {
        access.ContentSecurityPolicy = conf.Http.ContentSecurityPolicy;
    }
    return access;
}

TConfReading LoadServiceConf(const std::string& path) {
    std::string text;
    TConfReading failed;
    // Unlike CheckServiceConf, only the text is read: no monitor list and no files it names are
    // checked.
    return ReadConfFile(path, text, failed) ? ReadServiceConf(text) : failed;
}

const std::vector<TConfKeyInfo>& ConfKeys() {
    // Built once from the key table, in its order, so the pointers and references handed out stay
    // valid.
    static const std::vector<TConfKeyInfo> infos = [] {
        std::vector<TConfKeyInfo> out;
        for (const TConfKey& key : Keys()) {
            out.push_back(key.Info);
        }
        return out;
    }();
    return infos;
}

std::string ConfValueProblem(const TConfKeyInfo& info, const TTomlValue& value) {
    const TConfKey* key = FindKey(info.Section, info.Name);
    if (key == nullptr) {
        return "unknown key";
    }
    // The value is applied to a throwaway configuration, so only the complaint matters; nothing is
    // kept.
    TServiceConf scratch;
    return key->Apply(scratch, value);
}

const TConfKeyInfo* FindConfKey(std::string_view section, std::string_view name) {
    const TConfKey* key = FindKey(section, name);
    // Points into the static key table, so the pointer stays valid for the life of the program.
    return key == nullptr ? nullptr : &key->Info;
}

}  // namespace hox
