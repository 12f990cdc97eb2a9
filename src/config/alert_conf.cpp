/*
 * Validates the [[alert]] rules of the service configuration in three stages. ApplyAlertKey checks
 * and stores each key as the reader meets it. CheckAlertRules checks the keys of each rule
 * together and the names across all rules. CheckAlertMonitors checks the rules against the loaded
 * monitor list. The key checks return a complaint, empty on success, and store nothing when they
 * complain; the rule checks append TConfProblem entries instead.
 */
#include "config/alert_conf.h"

#include <cmath>
#include <set>

#include "monitor/monitor_list.h"
#include "monitor/state_text.h"

namespace hox {

namespace {

// The longest "for" a rule takes: a condition that must hold longer is no
// alert anyone waits for.
constexpr std::chrono::hours kMaxFor{24 * 7};

// Tests by explicit ASCII ranges instead of isalnum, so the result depends neither on the locale
// nor on the sign of char.
bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Refuses a text with an embedded NUL; text is left unchanged whenever a complaint is returned.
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

std::string NumberOf(const TTomlValue& value, std::optional<double>& number) {
    // Non-finite reals such as inf or nan fall through to the complaint. Integers are widened to
    // double, so 35 and 35.0 store the same threshold.
    if (const double* real = std::get_if<double>(&value); real != nullptr && std::isfinite(*real)) {
        number = *real;
        return {};
    }
    if (const int64_t* whole = std::get_if<int64_t>(&value)) {
        number = static_cast<double>(*whole);
        return {};
    }
    return "wants a number (35 or 35.5)";
}

// Every state text a monitor of the unit can show.
std::set<std::string> StateTexts(TUnit unit) {
    // Collects the texts StateText gives for codes 0, 1, 2, 3 and 61 of this unit. A unit that
    // gives none yields an empty set, which CheckAlertMonitors reports as a monitor that shows
    // only numbers.
    std::set<std::string> texts;
    for (double code : {0.0, 1.0, 2.0, 3.0, 61.0}) {
        if (std::optional<std::string> text = StateText(unit, code)) {
            texts.insert(*text);
        }
    }
    return texts;
}

}  // namespace

// Accepts 2 to 8 characters: digits followed by one unit letter, so there is no sign, space or
// fraction. At most seven digits times 3600 stays far inside int64_t, so the product cannot
// overflow before the limit check. For example, "10m" gives 600 s and "0s" is accepted, while "1d"
// and "m" are refused; span is untouched on any complaint.
std::string ReadConfDuration(const TTomlValue& value, std::chrono::seconds limit,
                             std::chrono::seconds& span) {
    const std::string complaint = "wants a time such as \"90s\", \"10m\" or \"1h\", at most \"" +
                                  std::to_string(limit.count()) + "s\"";
    const std::string* text = std::get_if<std::string>(&value);
    if (text == nullptr || text->size() < 2 || text->size() > 8) {
        return complaint;
    }
    int64_t number = 0;
    // Every character except the last must be a digit.
    for (size_t i = 0; i + 1 < text->size(); ++i) {
        const char c = (*text)[i];
        if (c < '0' || c > '9') {
            return complaint;
        }
        number = number * 10 + (c - '0');
    }
    int64_t unit = 0;
    switch (text->back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        default:
            return complaint;
    }
    const std::chrono::seconds given(number * unit);
    // The limit is inclusive: with kMaxFor's 604800 s, "168h" passes and "169h" is refused.
    if (given > limit) {
        return complaint;
    }
    span = given;
    return {};
}

std::string ApplyAlertKey(TAlertRule& rule, const std::string& key, const TTomlValue& value,
                          int line) {
    if (key == "name") {
        std::string name;
        if (std::string complaint = TextOf(value, name); !complaint.empty()) {
            return complaint;
        }
        // Both the length and the characters are checked, giving one complaint for either fault.
        if (name.empty() || name.size() > 64) {
            return "wants 1 to 64 letters, digits, '-' and '_'";
        }
        for (char c : name) {
            if (!NameChar(c)) {
                return "wants 1 to 64 letters, digits, '-' and '_'";
            }
        }
        rule.Name = name;
        return {};
    }
    if (key == "monitor") {
        const int64_t* number = std::get_if<int64_t>(&value);
        // Only a TOML integer is taken, so 20.0 is refused. MonitorLine records where the key
        // stood and also marks that a monitor was given, which CheckAlertRules tests.
        if (number == nullptr || *number < INT32_MIN || *number > INT32_MAX) {
            return "wants the number of a monitor";
        }
        rule.Monitor = static_cast<int32_t>(*number);
        rule.MonitorLine = line;
        return {};
    }
    if (key == "above") {
        return NumberOf(value, rule.Above);
    }
    if (key == "below") {
        return NumberOf(value, rule.Below);
    }
    if (key == "clear") {
        return NumberOf(value, rule.Clear);
    }
    if (key == "state") {
        std::string state;
        if (std::string complaint = TextOf(value, state); !complaint.empty()) {
            return complaint;
        }
        if (state.empty()) {
            return "must not be empty";
        }
        rule.State = state;
        return {};
    }
    if (key == "for") {
        return ReadConfDuration(value, kMaxFor, rule.For);
    }
    if (key == "message") {
        return TextOf(value, rule.Message);
    }
    // Any key not matched above lands here, with the list of known keys.
    return "unknown key; [[alert]] knows " + AlertKeys();
}

std::string AlertKeys() {
    return "name, monitor, above, below, state, for, clear, message";
}

void CheckAlertRules(const std::vector<TAlertRule>& rules, std::vector<TConfProblem>& problems) {
    std::set<std::string> names;
    // One rule can collect several problems. The name checks form one chain, so a repeated name is
    // not also tested against the built-in names.
    for (const TAlertRule& rule : rules) {
        auto complain = [&](const std::string& text) {
            problems.push_back(
                {rule.Line, "alert" + (rule.Name.empty() ? "" : "." + rule.Name), text});
        };
        if (rule.Name.empty()) {
            complain("needs a name");
        } else if (!names.insert(rule.Name).second) {
            complain("the name is taken by an earlier [[alert]]");
        } else if (rule.Name == kDataServiceSilentAlert || rule.Name == kDayFilesUnwrittenAlert ||
                   rule.Name.starts_with(kMonitorSilentAlertPrefix)) {
            complain("the name belongs to a built-in alert");
        }
        if (rule.MonitorLine == 0) {
            complain("needs a monitor");
        }
        // Each bool counts as 0 or 1, so with both above and state set, conditions is 2 and the
        // rule is refused.
        const int conditions =
            rule.Above.has_value() + rule.Below.has_value() + !rule.State.empty();
        if (conditions != 1) {
            complain("needs exactly one of above, below and state");
        } else if (rule.Clear && !rule.State.empty()) {
            complain("clear goes with above or below, not with state");
        } else if (rule.Clear && rule.Above && *rule.Clear > *rule.Above) {
            complain("clear must not be higher than above");
        } else if (rule.Clear && rule.Below && *rule.Clear < *rule.Below) {
            complain("clear must not be lower than below");
        }
    }
}

void CheckAlertMonitors(const std::vector<TAlertRule>& rules, const TMonitorList& monitors,
                        std::vector<TConfProblem>& problems) {
    // Problems are reported at MonitorLine, so they point at the monitor key rather than at the
    // table header.
    for (const TAlertRule& rule : rules) {
        const std::string key = "alert." + rule.Name + ".monitor";
        const TMonitor* monitor = monitors.MonitorByIndex(rule.Monitor);
        if (monitor == nullptr) {
            problems.push_back({rule.MonitorLine, key,
                                "monitorlist.json has no monitor " + std::to_string(rule.Monitor)});
            continue;
        }
        if (rule.State.empty()) {
            continue;
        }
        // A state rule passes only when its text is exactly one the unit can show. The complaint
        // lists the known texts quoted, comma-separated and in the set's sorted order.
        const std::set<std::string> texts = StateTexts(monitor->Unit());
        if (!texts.contains(rule.State)) {
            std::string known;
            for (const std::string& text : texts) {
                known += (known.empty() ? "\"" : ", \"") + text + "\"";
            }
            problems.push_back(
                {rule.MonitorLine, key,
                 "monitor " + std::to_string(rule.Monitor) + " shows " +
                     (known.empty() ? "no state texts but numbers" : "the states " + known) +
                     ", not \"" + rule.State + "\""});
        }
    }
}

}  // namespace hox
