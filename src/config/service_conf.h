// hoxmondata.conf: the optional TOML file beside settings.dat that switches
// on what the binary settings do not know (MQTT, Prometheus metrics, the web
// server's addresses, HTTPS and logins, alerts and where they go). Every
// key is declared once in a table of its own (service_conf.cpp), which the
// reader, `hoxmonctl config` and its help share; a new [section] is a struct
// here and a few rows there. Pure functions, safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/toml.h"
#include "http/http_server.h"

namespace hox {

constexpr const char* kServiceConfFile = "hoxmondata.conf";

struct TMqttConf {
    std::string Host;  // empty: MQTT is off
    int32_t Port = 1883;
    std::string Username;  // empty: no login
    std::string Password;
    bool Tls = false;
    std::string CaFile;  // empty: the system's certificate store
    std::string CertFile;
    std::string KeyFile;
    std::string ClientId = "hoxmondata";
    std::string TopicPrefix = "hoxmon";
    std::string DiscoveryPrefix = "homeassistant";  // empty: no discovery
    bool Retain = true;
    int32_t Qos = 0;

    bool Enabled() const { return !Host.empty(); }
};

struct TMetricsConf {
    bool Enabled = false;
};

// Where the web server listens and with what; the defaults are plain HTTP on
// every address, as without the file.
struct THttpConf {
    std::vector<std::string> Listen{"0.0.0.0", "::"};
    std::string TlsCert;  // with TlsKey: HTTPS on the web server's port
    std::string TlsKey;
    int32_t RedirectPort = 0;           // a plain port that only redirects to HTTPS
    std::string ContentSecurityPolicy;  // empty: the server's own policy
};

// Who may ask the web server.
struct TAuthConf {
    std::string UsersFile;  // empty: no login
    std::string Realm = "Heizung";
    std::vector<std::string> AllowWithoutLogin{"127.0.0.1", "::1"};
    bool AllowPlainLogin = false;
};

// How the day files are written.
struct TLoggingConf {
    // How long samples may wait for their sync to the disk: a power cut can
    // cost that much, a crash of the service nothing. Zero: every poll.
    std::chrono::seconds SyncInterval{0};
};

// One [[alert]] table: a condition on the real value (value x factor) or the
// state text of one monitor. Exactly one of Above, Below and State is given.
struct TAlertRule {
    std::string Name;  // unique; letters, digits, '-' and '_'
    int32_t Monitor = 0;
    std::optional<double> Above;
    std::optional<double> Below;
    std::string State;            // the text the pages show ("Aus", "Offen")
    std::chrono::seconds For{0};  // how long the condition holds before it fires
    // Resolved only past this value; with Above at most Above, with Below at
    // least Below. Without it, resolved as soon as the condition ends.
    std::optional<double> Clear;
    std::string Message;  // empty: a text made from the rule
    int Line = 0;         // of the [[alert]] header
    int MonitorLine = 0;  // of "monitor", where an unknown monitor is named
};

// [alerts]: the rules and the built-in ones, which need no table.
struct TAlertsConf {
    // The data service unanswered this long, or a logged monitor without a
    // value this long while the polls succeed, is an alert.
    std::chrono::seconds SilentAfter{300};
    // At most one notification per rule in this time; a flapping value
    // sends the first change and the state it ends in.
    std::chrono::seconds MinInterval{600};
    bool DataServiceSilent = true;
    bool DayFilesUnwritten = true;
    bool MonitorSilent = true;
    std::vector<TAlertRule> Rules;
};

// [notify]: where alerts go besides /api/alerts.
struct TNotifyConf {
    std::vector<std::string> Webhooks;  // http:// or https:// URLs
    std::vector<std::string> Headers;   // "Name: value", sent with every webhook
    std::string Format = "json";        // "json" or "ntfy"
    std::string CaFile;                 // CA certificates of webhooks and mail; empty: the system's
    bool Mqtt = true;                   // alerts on the broker of [mqtt], when it is on
    // E-mail: one mail per change to To. Always over TLS: STARTTLS on
    // SmtpPort, or "tls" for implicit TLS (port 465).
    std::string SmtpHost;  // empty: no mail
    int32_t SmtpPort = 587;
    std::string SmtpTls = "starttls";  // or "tls"
    std::string SmtpUser;              // empty: no login
    std::string SmtpPassword;
    std::string From;
    std::vector<std::string> To;
};

// One [[forward]] table: a time-series database that receives every logged
// sample, from the day files, through a cursor of its own.
struct TForwardTarget {
    std::string Url;                      // http:// or https://
    std::string Protocol = "prometheus";  // remote write 1.0, or "influx" (line protocol)
    std::string Username;                 // with Password: basic auth
    std::string Password;
    std::string BearerToken;  // or this, sent as "Authorization: Bearer ..."
    std::string CaFile;       // for https; empty: the system's certificate store
    // "all": every day file; "new": from the start of forwarding on; or a
    // day "yyyy-mm-dd" from which on.
    std::string History = "all";
    int32_t MaxRate = 200000;  // samples per second while a gap is filled
    std::vector<std::pair<std::string, std::string>> Labels;  // extra labels, sorted by name
    int Line = 0;                                             // of the [[forward]] header
};

struct TServiceConf {
    TMqttConf Mqtt;
    TMetricsConf Metrics;
    THttpConf Http;
    TAuthConf Auth;
    TLoggingConf Logging;
    TAlertsConf Alerts;
    TNotifyConf Notify;
    std::vector<TForwardTarget> Forward;
};

// What is wrong with one key of a file; Line 0 when no line can be named.
struct TConfProblem {
    int Line = 0;
    std::string Key;  // "mqtt.port"; empty for the file as a whole
    std::string Message;

    // "line 3: mqtt.port: wants an integer from 1 to 65535"
    std::string Text() const;
};

struct TConfReading {
    TServiceConf Conf;  // the defaults where a key is missing; all of them when Problems
    std::vector<TConfProblem> Problems;  // of the text
    // What the files named by [http] and [auth] say when they are opened as
    // the web server would (CheckServiceConf): the web server cannot start
    // with them, while the rest of Conf stands.
    std::vector<TConfProblem> FileProblems;
    // The file has [http] or [auth]: where it has problems too, the web
    // server must not start with the defaults (no login) in their place.
    bool GivesAccess = false;

    bool Usable() const { return Problems.empty() && FileProblems.empty(); }
    // The first problem and how many more there are, for one log line; only
    // for a reading that is not Usable.
    std::string Summary() const;
};

// Reads a document. Problems hold every unknown section or key, every value of
// the wrong kind or out of range, or the one syntax error that stops the
// reading; the caller decides what a file with problems is worth.
TConfReading ReadServiceConf(std::string_view text);
// Reads a file; a missing file is no problem and gives the defaults (nothing
// enabled). A file that cannot be read is one problem without a line.
TConfReading LoadServiceConf(const std::string& path);

// The one verdict on a file of the service, "hoxmonctl config check" and
// "config set": LoadServiceConf, and when the text has no problems, the
// monitors of the alert rules looked up in monitorlist.json beside it (when
// it can be read), and the TLS certificate and key and the users file opened
// and parsed as the web server would, relative paths taken from the file's
// folder.
TConfReading CheckServiceConf(const std::string& path);
// The same for a text that stands, or is to stand, at path.
TConfReading CheckServiceConfText(std::string_view text, const std::string& path);

// The web server's addresses, HTTPS and logins of conf; relative paths are
// taken from dir (a folder with its trailing separator, or empty).
THttpAccessSettings HttpAccessOf(const TServiceConf& conf, const std::string& dir);

// The kinds of value a key takes.
enum class TConfKind { ckText, ckInteger, ckBoolean, ckTextList };

// One key of the file, for the editor and the help text.
struct TConfKeyInfo {
    std::string_view Section;
    std::string_view Name;
    TConfKind Kind;
    std::string_view Help;  // "port of the broker, 1 to 65535"
};

// What is wrong with a value for the key "section.name" on its own (kind,
// range); empty when the key would take it.
std::string ConfValueProblem(const TConfKeyInfo& key, const TTomlValue& value);

// Every key, in the order of the help text.
const std::vector<TConfKeyInfo>& ConfKeys();
// The key "section.name", or nullptr.
const TConfKeyInfo* FindConfKey(std::string_view section, std::string_view name);

}  // namespace hox
