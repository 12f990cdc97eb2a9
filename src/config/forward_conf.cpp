/*
 * Checks and stores the keys of the [[forward]] tables of the service configuration, one key of
 * one target at a time, each returning a complaint text or the empty text once the value is
 * stored. Texts are taken only from TOML strings, and texts that go into request headers are also
 * kept free of control characters. After all keys are applied, CheckForwardTargets judges each
 * target as a whole and the targets against each other. The history day and the loggable target
 * name are derived from stored texts by their own helpers.
 */
#include "config/forward_conf.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "formats/datetime.h"
#include "http/http_client.h"

namespace hox {

namespace {

// On a complaint text is left as it was; only an accepted string is copied into it.
std::string TextOf(const TTomlValue& value, std::string& text) {
    const std::string* given = std::get_if<std::string>(&value);
    if (given == nullptr) {
        return "wants a text in double quotes";
    }
    if (given->find('\0') != std::string::npos) {
        return "holds a NUL character";
    }
    text = *given;
    return {};
}

// A label name both databases take: letters, digits and '_', not first a
// digit; names beginning with "__" are Prometheus's own.
bool LabelName(const std::string& name) {
    // Rejects empty names, names over 64 bytes, a leading digit and a leading "__"; "site_2"
    // passes, "2site" and "__x" do not.
    if (name.empty() || name.size() > 64 || (name[0] >= '0' && name[0] <= '9') ||
        name.starts_with("__")) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    });
}

// Texts that go into a header line: no line breaks or controls.
std::string HeaderTextOf(const TTomlValue& value, std::string& text) {
    std::string given;
    if (std::string complaint = TextOf(value, given); !complaint.empty()) {
        return complaint;
    }
    // The cast to unsigned char keeps bytes of 0x80 and above, as in UTF-8 text, from counting as
    // controls; tab, being below 0x20, is refused too.
    for (unsigned char c : given) {
        if (c < 0x20 || c == 0x7F) {
            return "must not hold line breaks or control characters";
        }
    }
    text = given;
    return {};
}

}  // namespace

std::optional<int64_t> ForwardHistoryDay(const std::string& history) {
    // Reads "2026-01-01" as 2026, 1, 1; sscanf returns 3 only when nothing follows the day, since
    // a fourth match would fill rest.
    int year = 0, month = 0, day = 0;
    char rest = 0;
    if (history.size() != 10 ||
        std::sscanf(history.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &rest) != 3 ||
        history[4] != '-' || history[7] != '-') {
        return std::nullopt;
    }
    TDateTime date = 0;
    // A day that does not exist, such as "2026-02-30", gives nothing, just as a malformed text
    // does.
    if (!TryEncodeDate(year, month, day, date)) {
        return std::nullopt;
    }
    // The fractional part of the date value, its time, is zero here, so the cast keeps the whole
    // day number.
    return static_cast<int64_t>(date);
}

std::string ForwardTargetName(const std::string& url) {
    return url.substr(0, url.find('?'));
}

std::string ApplyForwardKey(TForwardTarget& target, const std::string& key,
                            const TTomlValue& value) {
    if (key == "url") {
        std::string url;
        if (std::string complaint = TextOf(value, url); !complaint.empty()) {
            return complaint;
        }
        // Any '@', also one in the path or query, is refused, so a login in the URL never reaches
        // logs or /metrics.
        if (url.find('@') != std::string::npos) {
            return "give a login as username and password or bearer_token, not in the URL";
        }
        if (!ParseHttpUrl(url)) {
            return "\"" + url + "\" is no http:// or https:// URL";
        }
        target.Url = url;
        return {};
    }
    if (key == "protocol") {
        std::string protocol;
        if (std::string complaint = TextOf(value, protocol); !complaint.empty()) {
            return complaint;
        }
        // Only these two protocol names are stored; any other text leaves target.Protocol as it
        // was.
        if (protocol != "prometheus" && protocol != "influx") {
            return "wants \"prometheus\" (remote write) or \"influx\" (line protocol)";
        }
        target.Protocol = protocol;
        return {};
    }
    if (key == "username") {
        std::string name;
        if (std::string complaint = HeaderTextOf(value, name); !complaint.empty()) {
            return complaint;
        }
        // A colon would end the name early in a basic login, where name and password are joined by
        // one.
        if (name.find(':') != std::string::npos) {
            return "must not hold a colon";
        }
        target.Username = name;
        return {};
    }
    if (key == "password") {
        // Password and token are checked like header texts but stored as given, colons included.
        return HeaderTextOf(value, target.Password);
    }
    if (key == "bearer_token") {
        return HeaderTextOf(value, target.BearerToken);
    }
    if (key == "ca_file") {
        return TextOf(value, target.CaFile);
    }
    if (key == "history") {
        std::string history;
        // A value of another TOML kind gets its own hint, as an unquoted day is a usual mistake
        // here.
        if (std::holds_alternative<TTomlOther>(value)) {
            return "wants \"all\", \"new\" or a day in double quotes (\"2026-01-01\")";
        }
        if (std::string complaint = TextOf(value, history); !complaint.empty()) {
            return complaint;
        }
        // "all" and "new" are stored as they stand; any other text must be a real day in
        // YYYY-MM-DD.
        if (history != "all" && history != "new" && !ForwardHistoryDay(history)) {
            return "wants \"all\", \"new\" or a day such as \"2026-01-01\"";
        }
        target.History = history;
        return {};
    }
    if (key == "max_rate") {
        const int64_t* number = std::get_if<int64_t>(&value);
        // The bounds fit into int32_t, so the narrowing cast below keeps the value.
        if (number == nullptr || *number < 100 || *number > 100000000) {
            return "wants samples per second, an integer from 100 to 100000000";
        }
        target.MaxRate = static_cast<int32_t>(*number);
        return {};
    }
    if (key.starts_with("labels.")) {
        // 7 is the length of "labels.", so "labels.site" yields the name "site".
        const std::string name = key.substr(7);
        std::string text;
        if (std::string complaint = TextOf(value, text); !complaint.empty()) {
            return complaint;
        }
        if (!LabelName(name)) {
            return "a label name wants letters, digits and '_', not first a digit or \"__\"";
        }
        // Labels the forwarded series carry of their own may not be set again by the table.
        for (const char* own : kForwardOwnLabels) {
            if (name == own) {
                return "every series has the label " + name + " already";
            }
        }
        if (text.empty()) {
            return "must not be empty";
        }
        target.Labels.emplace_back(name, text);
        // Labels stay sorted by name, then value, after every addition, whatever order they were
        // written in.
        std::sort(target.Labels.begin(), target.Labels.end());
        return {};
    }
    if (key == "labels") {
        // Reached only for a key named exactly "labels", whose value is then not taken as a table
        // of texts.
        return "wants a table of texts: { site = \"house-12\" }";
    }
    return "unknown key; [[forward]] knows " + ForwardKeys();
}

std::string ForwardKeys() {
    // Must list the keys ApplyForwardKey accepts, as it is shown in the complaint about an unknown
    // key.
    return "url, protocol, username, password, bearer_token, ca_file, history, max_rate, labels";
}

void CheckForwardTargets(const std::vector<TForwardTarget>& targets,
                         std::vector<TConfProblem>& problems) {
    // URLs seen so far across all targets: a repeat is blamed on the later target, which is named
    // by its own header line.
    std::set<std::string> urls;
    for (const TForwardTarget& target : targets) {
        auto complain = [&](const std::string& text) {
            problems.push_back({target.Line, "forward", text});
        };
        // An empty URL is not added to the set, so two targets without a url each get "needs a
        // url" and no duplicate complaint.
        if (target.Url.empty()) {
            complain("needs a url");
        } else if (!urls.insert(target.Url).second) {
            complain("the url is taken by an earlier [[forward]]");
        }
        // True when exactly one of the two is given.
        if (target.Username.empty() != target.Password.empty()) {
            complain("username and password go together; give both or neither");
        }
        if (!target.Username.empty() && !target.BearerToken.empty()) {
            complain("give a username and password or a bearer_token, not both");
        }
    }
}

}  // namespace hox
