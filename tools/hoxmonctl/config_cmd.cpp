// "config check" reads hoxmondata.conf as the service does and names every
// problem; "config set" changes keys in it, keeping its comments.

#include "config_cmd.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "config/conf_edit.h"
#include "config/forward_conf.h"
#include "config/service_conf.h"
#include "os/file.h"
#include "os/stream.h"

namespace hox::ctl {

namespace {

// Help text of config check. It is handed to CheckOneFile with the command name, and when that
// returns an exit code, ConfigCheck returns it without reading FILE.
constexpr const char* kCheckHelp =
    "Usage: hoxmonctl config check FILE\n"
    "Reads FILE (hoxmondata.conf, TOML) the way the service does, opens the TLS\n"
    "certificate and key and the users file it names (relative to FILE's folder),\n"
    "and says what it enables. Exits with 2 and names the line and key of every\n"
    "problem when the service would refuse the file: at start it then runs without\n"
    "MQTT, /metrics, alerts and forwarding, and without its web server when the file names\n"
    "[http] or [auth]; on reload it goes on with the configuration it had. The\n"
    "monitors of [[alert]] rules are looked up in monitorlist.json beside FILE.\n";

// Prints the problems of a refused reading on stderr, each as "hoxmonctl: PATH: TEXT" like
// Complain does: all of Problems first, then all of FileProblems. It returns nothing, so each
// caller picks its own exit code.
void PrintProblems(const std::string& path, const TConfReading& reading) {
    // A braced list of two pointers lets one loop walk both vectors without copying them.
    for (const auto* list : {&reading.Problems, &reading.FileProblems}) {
        for (const TConfProblem& problem : *list) {
            std::fprintf(stderr, "hoxmonctl: %s: %s\n", path.c_str(), problem.Text().c_str());
        }
    }
}

// The list of keys comes from ConfKeys rather than from this text, so every entry of that table
// gets a line here.
void PrintSetHelp() {
    std::fputs(
        "Usage: hoxmonctl config set FILE SECTION.KEY=VALUE...\n"
        "Changes keys of FILE (hoxmondata.conf, TOML), creating it when it is\n"
        "missing; comments and the other keys stay as they are. Text values may\n"
        "be given bare (mqtt.host=broker.lan) or in double quotes; booleans as\n"
        "true/false, yes/no, on/off or 1/0. On a bad key or value, or a file the\n"
        "service would refuse (see config check: a users file or TLS key must\n"
        "exist first), nothing is written and the exit code is 2. The service\n"
        "reads the file at start and on reload (SIGHUP).\n"
        "\n"
        "Keys:\n",
        stdout);
    for (const TConfKeyInfo& key : ConfKeys()) {
        const std::string name = std::string(key.Section) + "." + std::string(key.Name);
        // %-22s pads SECTION.KEY to 22 columns, and a longer name pushes its help to the right
        // instead of being cut. Help is a string_view, so it is printed with %.*s and needs no
        // terminating NUL.
        std::printf("  %-22s %.*s\n", name.c_str(), static_cast<int>(key.Help.size()),
                    key.Help.data());
    }
}

// A password is stored as it must be sent; at least other users should not
// read it.
void WarnIfPasswordExposed(const std::string& path, const TServiceConf& conf) {
    // No warning at all when the ownership cannot be read or when the other-read bit (0004) is
    // clear. Owner and group access are not looked at.
    const TFileOwnership ownership = FileOwnershipOf(path);
    if (!ownership.Known || (ownership.Mode & 0004) == 0) {
        return;
    }
    // Each kind of secret gets its own warning, so a file holding both the MQTT and the mail
    // password prints two lines.
    if (!conf.Mqtt.Password.empty()) {
        std::fprintf(stderr,
                     "hoxmonctl: %s: warning: holds the MQTT password and every user may read "
                     "it (chmod o-r)\n",
                     path.c_str());
    }
    if (!conf.Notify.SmtpPassword.empty()) {
        std::fprintf(stderr,
                     "hoxmonctl: %s: warning: holds the mail password and every user may read "
                     "it (chmod o-r)\n",
                     path.c_str());
    }
    // Forward targets give at most one warning however many of them hold a password or bearer
    // token; the break stops at the first one.
    for (const TForwardTarget& target : conf.Forward) {
        if (!target.Password.empty() || !target.BearerToken.empty()) {
            std::fprintf(stderr,
                         "hoxmonctl: %s: warning: holds the login of a [[forward]] target and "
                         "every user may read it (chmod o-r)\n",
                         path.c_str());
            break;
        }
    }
    // Headers are not inspected: any header at all counts as exposed.
    if (!conf.Notify.Headers.empty()) {
        std::fprintf(stderr,
                     "hoxmonctl: %s: warning: holds the webhook headers, which may carry "
                     "tokens, and every user may read it (chmod o-r)\n",
                     path.c_str());
    }
}

// Uses the largest unit that divides the span exactly. For example, 7200 gives "2h", 120 gives
// "2m" and 90 gives "90s". The s != 0 tests make zero come out as "0s" rather than "0h".
std::string SecondsText(std::chrono::seconds span) {
    const int64_t s = span.count();
    return s % 3600 == 0 && s != 0 ? std::to_string(s / 3600) + "h"
           : s % 60 == 0 && s != 0 ? std::to_string(s / 60) + "m"
                                   : std::to_string(s) + "s";
}

void PrintAlerts(const TServiceConf& conf) {
    const TAlertsConf& alerts = conf.Alerts;
    std::string names;
    for (const TAlertRule& rule : alerts.Rules) {
        // Builds " (A, B" for rules A and B. The closing parenthesis is added only when printing,
        // so no rules means no parentheses.
        names += (names.empty() ? " (" : ", ") + rule.Name;
    }
    std::string builtIn;
    // Each pair couples one built-in alert flag with its label; only the flags that are set are
    // joined.
    for (const auto& [on, name] : {std::pair{alerts.DataServiceSilent, "data service silent"},
                                   std::pair{alerts.DayFilesUnwritten, "day files unwritten"},
                                   std::pair{alerts.MonitorSilent, "monitor silent"}}) {
        if (on) {
            builtIn += (builtIn.empty() ? "" : ", ") + std::string(name);
        }
    }
    // The .c_str() of temporaries such as names + ")" stays valid until this whole printf
    // statement ends, so the pointers are safe to pass.
    std::printf(
        "alerts: %zu rule%s%s; built in: %s; silent after %s, at most one notification "
        "per alert in %s\n",
        alerts.Rules.size(), alerts.Rules.size() == 1 ? "" : "s",
        names.empty() ? "" : (names + ")").c_str(), builtIn.empty() ? "none" : builtIn.c_str(),
        SecondsText(alerts.SilentAfter).c_str(), SecondsText(alerts.MinInterval).c_str());
    const TNotifyConf& notify = conf.Notify;
    // Mail counts as off whenever SmtpHost is empty, whatever the To list holds.
    const std::string mail = notify.SmtpHost.empty()
                                 ? "off"
                                 : "to " + std::to_string(notify.To.size()) +
                                       (notify.To.size() == 1 ? " address" : " addresses") +
                                       " through " + notify.SmtpHost;
    // An MQTT channel that is asked for but has no [mqtt] host shows as "off (no [mqtt] host)",
    // not as "on".
    std::printf("notify: /api/alerts, %zu webhook%s%s, MQTT %s, mail %s\n", notify.Webhooks.size(),
                notify.Webhooks.size() == 1 ? "" : "s",
                notify.Webhooks.empty() ? "" : (" as " + notify.Format).c_str(),
                !notify.Mqtt          ? "off"
                : conf.Mqtt.Enabled() ? "on"
                                      : "off (no [mqtt] host)",
                mail.c_str());
}

// Prints one line per target, and the "off" line only when there are none.
void PrintForward(const TServiceConf& conf) {
    if (conf.Forward.empty()) {
        std::printf("forward: off (no [[forward]] targets)\n");
    }
    for (const TForwardTarget& target : conf.Forward) {
        std::string labels;
        // For example, labels {site=a, rack=2} give ", labels site=a,rack=2".
        for (const auto& [name, value] : target.Labels) {
            labels += (labels.empty() ? ", labels " : ",") + name + "=" + value;
        }
        // When a target has both a username and a bearer token, only "basic login" is named.
        std::printf("forward: every sample to %s as %s, history %s, at most %d samples/s%s%s\n",
                    ForwardTargetName(target.Url).c_str(), target.Protocol.c_str(),
                    target.History.c_str(), target.MaxRate,
                    !target.Username.empty()      ? ", basic login"
                    : !target.BearerToken.empty() ? ", bearer token"
                                                  : "",
                    labels.c_str());
    }
}

}  // namespace

// After the argument checks, the file is read with CheckServiceConf. A refused file prints its
// problems and exits with kExitUsage (2), not kExitFailure. A usable one is summed up section by
// section on stdout.
int ConfigCheck(const TArgs& args) {
    if (const std::optional<int> done = CheckOneFile(args, kCheckHelp, "config check")) {
        return *done;
    }
    const std::string& path = args[0];
    const TConfReading reading = CheckServiceConf(path);
    if (!reading.Usable()) {
        PrintProblems(path, reading);
        return kExitUsage;
    }
    const TServiceConf& conf = reading.Conf;
    // The first stdout line is a "#" comment line, so the summary lines after it can be told apart
    // from the header.
    std::printf("# %s: valid\n", path.c_str());
    if (conf.Mqtt.Enabled()) {
        std::printf("mqtt: broker %s port %d%s, client id %s, topics under %s/, discovery %s\n",
                    conf.Mqtt.Host.c_str(), conf.Mqtt.Port, conf.Mqtt.Tls ? " with TLS" : "",
                    conf.Mqtt.ClientId.c_str(), conf.Mqtt.TopicPrefix.c_str(),
                    conf.Mqtt.DiscoveryPrefix.empty()
                        ? "off"
                        : ("under " + conf.Mqtt.DiscoveryPrefix + "/").c_str());
    } else {
        std::printf("mqtt: off (no host)\n");
    }
    std::printf("metrics: %s\n", conf.Metrics.Enabled ? "on /metrics" : "off");
    std::string listen;
    for (const std::string& address : conf.Http.Listen) {
        listen += (listen.empty() ? "" : ", ") + address;
    }
    // An empty Listen list prints "on" with no addresses. A RedirectPort of 0 adds nothing to the
    // line.
    std::printf("http: %s on %s%s\n", conf.Http.TlsCert.empty() ? "plain HTTP" : "HTTPS",
                listen.c_str(),
                conf.Http.RedirectPort != 0
                    ? (", port " + std::to_string(conf.Http.RedirectPort) + " redirects").c_str()
                    : "");
    std::printf("auth: %s\n", conf.Auth.UsersFile.empty()
                                  ? "no login"
                                  : ("logins from " + conf.Auth.UsersFile).c_str());
    PrintAlerts(conf);
    PrintForward(conf);
    // Warnings go to stderr after the summary and never change the exit code.
    WarnIfPasswordExposed(path, conf);
    return kExitOk;
}

// Follows this order: help, argument count, a directory test, reading the old text, editing it,
// checking the result as the service would, and only then replacing the file and restoring its
// ownership. Every failure before ReplaceFileBytes leaves FILE as it was.
int ConfigSet(const TArgs& args) {
    if (WantsHelp(args)) {
        PrintSetHelp();
        return kExitOk;
    }
    if (args.size() < 2) {
        return UsageError("config set needs FILE and at least one SECTION.KEY=VALUE", "config set");
    }
    const std::string& path = args[0];
    if (DirectoryExists(path)) {
        return Complain(path, "is a directory");
    }
    std::string text;
    // A missing file leaves text empty, so the edit starts from an empty document and the file is
    // created.
    if (FileExists(path)) {
        try {
            text = ReadFileBytes(path);
        } catch (const std::exception& e) {
            return Complain(path, e.what());
        }
    }
    std::string edited;
    try {
        // Only the key assignments behind FILE are passed on. EConfEditError carries every
        // problem, and each is printed before the single "nothing written".
        edited = EditServiceConf(text, TArgs(args.begin() + 1, args.end()));
    } catch (const EConfEditError& e) {
        for (const std::string& problem : e.Problems()) {
            std::fprintf(stderr, "hoxmonctl: %s: %s\n", path.c_str(), problem.c_str());
        }
        return UsageError("nothing written", "config set");
    }
    // The edited text is checked under FILE's path before anything is written. A result the
    // service would refuse is never stored, even when each key was valid on its own.
    const TConfReading reading = CheckServiceConfText(edited, path);
    if (!reading.Usable()) {
        PrintProblems(path, reading);
        return UsageError("nothing written", "config set");
    }
    // The replacement keeps the owner and mode: the service's user must
    // still read it, and others must not read more than before.
    const TFileOwnership ownership = FileOwnershipOf(path);
    try {
        // The ownership was taken before the replacement, because the replacement file may not
        // keep the old owner and mode.
        ReplaceFileBytes(path, edited);
    } catch (const std::exception& e) {
        return Complain(path, e.what());
    }
    SetFileOwnership(path, ownership);
    // The warning looks at the configuration just written, so a password set by this call is
    // warned about at once.
    WarnIfPasswordExposed(path, reading.Conf);
    return kExitOk;
}

}  // namespace hox::ctl
