/*
 * Decides when alerts fire and resolve, and which of those changes are owed to notification.
 * Public calls take FMu and feed in events: NotePoll with each poll's delivered monitors,
 * NoteDayFiles with a day-file failure text, and Tick for silence of the data service. Private
 * helpers evaluate rules and silences, Fire and Resolve edit FState.Active and the capped
 * FState.Changes history, and Due compares these with FState.Notified to pick what to send. Every
 * public call that changes state ends in SaveIfDirty, which hands the whole state as JSON to
 * FSave; the constructor reads it back through Parse.
 */
#include "alerts/alert_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "config/alert_conf.h"
#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "monitor/state_text.h"
#include "os/errors.h"

namespace hox {

namespace {

// "5 min", "90 s": a span as the messages give it.
std::string SpanText(std::chrono::seconds span) {
    // Whole minutes print as minutes and anything else as seconds: 300 s gives "5 min", 90 s gives
    // "90 s".
    return span.count() % 60 == 0 ? std::to_string(span.count() / 60) + " min"
                                  : std::to_string(span.count()) + " s";
}

// A threshold as the pages show a value: no trailing zeros.
std::string NumberText(double value) {
    // Adding 0.0 turns -0.0 into 0.0, so a threshold of minus zero prints without a sign.
    return JsonNumber(value + 0.0);
}

// A rule's own Message wins; otherwise the text names the monitor, the comparison and its
// threshold, and the unit, with a leading space only when the unit has text; a State rule names
// the state awaited.
std::string RuleMessage(const TAlertRule& rule, const TMonitor& monitor) {
    if (!rule.Message.empty()) {
        return rule.Message;
    }
    const std::string unit = UnitText(monitor.Unit());
    const std::string unitText = unit.empty() ? "" : " " + unit;
    if (rule.Above) {
        return monitor.Name() + " \u00FCber " + NumberText(*rule.Above) + unitText;
    }
    if (rule.Below) {
        return monitor.Name() + " unter " + NumberText(*rule.Below) + unitText;
    }
    return monitor.Name() + ": " + rule.State;
}

// Optional parts are written only when present: monitor and name together, the value, and a state
// text that is not empty; unit and message are always written, possibly empty.
TJsonValue ChangeJson(const TAlertChange& change) {
    TJsonValue json = TJsonValue::object();
    json["alert"] = change.Alert;
    json["state"] = change.Firing ? "firing" : "resolved";
    json["time"] = change.Time.time_since_epoch().count();
    json["since"] = change.Since.time_since_epoch().count();
    if (change.Monitor) {
        json["monitor"] = *change.Monitor;
        json["name"] = change.MonitorName;
    }
    if (change.Value) {
        json["value"] = *change.Value;
    }
    if (!change.StateText.empty()) {
        json["state_text"] = change.StateText;
    }
    json["unit"] = change.Unit;
    json["message"] = change.Message;
    return json;
}

// Times are stored as integer counts and read back as seconds; a missing or non-integer member
// throws EError naming it.
TAlertTime TimeOf(const TJsonValue& json, std::string_view what) {
    const TJsonValue* member = JsonMember(json, what);
    if (member == nullptr || !member->is_number_integer()) {
        throw EError("no time \"" + std::string(what) + "\"");
    }
    return TAlertTime(std::chrono::seconds(member->get<int64_t>()));
}

std::string TextOf(const TJsonValue& json, std::string_view what) {
    const TJsonValue* member = JsonMember(json, what);
    if (member == nullptr || !member->is_string()) {
        throw EError("no text \"" + std::string(what) + "\"");
    }
    return member->get<std::string>();
}

// Mirrors ChangeJson: a change with a monitor must also carry its name, and state must be exactly
// "firing" or "resolved".
TAlertChange ChangeFromJson(const TJsonValue& json) {
    JsonRequireObject(json, "change");
    TAlertChange change;
    change.Alert = TextOf(json, "alert");
    const std::string state = TextOf(json, "state");
    if (state != "firing" && state != "resolved") {
        throw EError("state \"" + state + "\"");
    }
    change.Firing = state == "firing";
    change.Time = TimeOf(json, "time");
    change.Since = TimeOf(json, "since");
    if (const TJsonValue* monitor = JsonMember(json, "monitor")) {
        change.Monitor = JsonAsInt32(*monitor, "monitor");
        change.MonitorName = TextOf(json, "name");
    }
    if (const TJsonValue* value = JsonMember(json, "value")) {
        change.Value = JsonAsDouble(*value, "value");
    }
    if (JsonMember(json, "state_text") != nullptr) {
        change.StateText = TextOf(json, "state_text");
    }
    change.Unit = TextOf(json, "unit");
    change.Message = TextOf(json, "message");
    return change;
}

}  // namespace

// FLastGoodPoll starts at now, so data-service silence counts from construction.
TAlertEngine::TAlertEngine(const TAlertsConf& conf, const TMonitorList& monitors,
                           const std::vector<int32_t>& loggedMonitors,
                           const std::string& savedState, TAlertTime now, TSave save, TLog log)
    : FConf(conf), FSave(std::move(save)), FLog(std::move(log)), FLastGoodPoll(now) {
    for (const TAlertRule& rule : FConf.Rules) {
        // Rules grouped by monitor index, so NotePoll checks only the rules of monitors that were
        // delivered.
        FRulesOf[rule.Monitor].push_back(&rule);
    }
    if (FConf.MonitorSilent) {
        // Only logged monitors present in the list are watched for silence, and their silence
        // counts from now.
        for (int32_t index : loggedMonitors) {
            if (monitors.MonitorByIndex(index) != nullptr) {
                FLastSeen[index] = now;
            }
        }
    }
    if (!savedState.empty()) {
        try {
            FState = Parse(savedState);
        } catch (const std::exception& e) {
            FLog(std::string("alert state not read, starting afresh: ") + e.what());
            // An unreadable state is dropped; the flag makes the next Due hand the fresh state to
            // FSave.
            FDirty = true;
        }
    }
}

std::vector<TAlertChange> TAlertEngine::Start(TAlertTime now) {
    std::lock_guard<std::mutex> lock(FMu);
    // Names are gathered first because Resolve erases from FState.Active, which would invalidate
    // this loop's iterators.
    std::vector<std::string> gone;
    for (const TAlertChange& active : FState.Active) {
        // An active alert that the configuration no longer knows would otherwise never resolve; it
        // is resolved without a monitor and keeps the monitor fields it fired with.
        if (!Known(active.Alert)) {
            gone.push_back(active.Alert);
        }
    }
    for (const std::string& name : gone) {
        Resolve(name, nullptr, now);
    }
    return Due(now);
}

bool TAlertEngine::Known(const std::string& name) const {
    if (name == kDataServiceSilentAlert) {
        return FConf.DataServiceSilent;
    }
    if (name == kDayFilesUnwrittenAlert) {
        return FConf.DayFilesUnwritten;
    }
    // A silence alert is known only for indexes in FLastSeen, which holds logged monitors found at
    // construction, and only when MonitorSilent is on.
    if (name.starts_with(kMonitorSilentAlertPrefix)) {
        for (const auto& [index, seen] : FLastSeen) {
            if (name == kMonitorSilentAlertPrefix + std::to_string(index)) {
                return true;
            }
        }
        return false;
    }
    for (const TAlertRule& rule : FConf.Rules) {
        if (rule.Name == name) {
            return true;
        }
    }
    return false;
}

std::vector<TAlertChange> TAlertEngine::NotePoll(const TMonitorList& monitors,
                                                 const std::vector<int32_t>& delivered,
                                                 TAlertTime now) {
    std::lock_guard<std::mutex> lock(FMu);
    // With SilentAfter 300 s, if polls stop at t = 0 and resume at t = 1200, every last-seen time
    // moves to 1200, so a monitor that still sends nothing fires on the first poll at or after
    // 1500, not at once.
    if (now - FLastGoodPoll >= FConf.SilentAfter) {
        // The first answer after a silence: the monitors' silence counts
        // from now, as the time before was the data service's.
        for (auto& [index, seen] : FLastSeen) {
            seen = std::max(seen, now);
        }
    }
    FLastGoodPoll = now;
    if (FConf.DataServiceSilent) {
        Resolve(kDataServiceSilentAlert, nullptr, now);
    }
    // Indexes the list does not know are skipped: they neither reset silence nor get checked
    // against rules.
    for (int32_t index : delivered) {
        const TMonitor* monitor = monitors.MonitorByIndex(index);
        if (monitor == nullptr) {
            continue;
        }
        if (auto seen = FLastSeen.find(index); seen != FLastSeen.end()) {
            seen->second = now;
            Resolve(kMonitorSilentAlertPrefix + std::to_string(index), monitor, now);
        }
        if (auto rules = FRulesOf.find(index); rules != FRulesOf.end()) {
            for (const TAlertRule* rule : rules->second) {
                CheckRule(*rule, *monitor, now);
            }
        }
    }
    // Runs after the loop, so monitors delivered in this poll already carry the new time and
    // cannot fire.
    CheckMonitorSilence(monitors, now);
    return Due(now);
}

std::vector<TAlertChange> TAlertEngine::NoteDayFiles(const std::string& failure, TAlertTime now) {
    std::lock_guard<std::mutex> lock(FMu);
    if (FConf.DayFilesUnwritten) {
        if (failure.empty()) {
            Resolve(kDayFilesUnwrittenAlert, nullptr, now);
        } else {
            Fire(ChangeOf(kDayFilesUnwrittenAlert, nullptr, now, now,
                          "Tagesdateien k\u00F6nnen nicht geschrieben werden: " + failure));
        }
    }
    return Due(now);
}

std::vector<TAlertChange> TAlertEngine::Tick(TAlertTime now) {
    std::lock_guard<std::mutex> lock(FMu);
    CheckDataServiceSilence(now);
    return Due(now);
}

void TAlertEngine::CheckDataServiceSilence(TAlertTime now) {
    // Since is the last good poll, so the alert reports when the silence began, not when it was
    // noticed.
    if (FConf.DataServiceSilent && now - FLastGoodPoll >= FConf.SilentAfter) {
        Fire(ChangeOf(kDataServiceSilentAlert, nullptr, now, FLastGoodPoll,
                      "Der Datendienst antwortet seit " + SpanText(FConf.SilentAfter) + " nicht"));
    }
}

void TAlertEngine::CheckMonitorSilence(const TMonitorList& monitors, TAlertTime now) {
    // Silence counts while polls succeed: while the data service is silent,
    // its own alert says so, not one per monitor.
    for (const auto& [index, seen] : FLastSeen) {
        const TMonitor* monitor = monitors.MonitorByIndex(index);
        if (FLastGoodPoll - seen >= FConf.SilentAfter && monitor != nullptr) {
            const std::string name = kMonitorSilentAlertPrefix + std::to_string(index);
            TAlertChange change =
                ChangeOf(name, monitor, now, seen,
                         monitor->Name() + " (Monitor " + std::to_string(index) + ") hat seit " +
                             SpanText(FConf.SilentAfter) + " keinen Wert");
            // Its last value is no reading of now.
            change.Value.reset();
            change.StateText.clear();
            // Fire ignores an alert that is already active, so a monitor silent over many polls
            // records a single change.
            Fire(std::move(change));
        }
    }
}

void TAlertEngine::CheckRule(const TAlertRule& rule, const TMonitor& monitor, TAlertTime now) {
    // Thresholds apply to the scaled value: raw 655 with factor 0.1 is 65.5. A non-finite value
    // changes nothing, neither the hold timer nor the alert.
    const double value = monitor.Value() * monitor.Factor();
    if (!std::isfinite(value)) {
        return;
    }
    const bool firing = ActiveOf(rule.Name) != nullptr;
    bool holds = false;
    bool cleared = false;
    if (!rule.State.empty()) {
        const std::optional<std::string> text = StateText(monitor.Unit(), value);
        // A missing state text never equals the rule's state, so an unknown value counts as
        // cleared.
        holds = text == rule.State;
        cleared = !holds;
    } else if (rule.Above) {
        holds = value > *rule.Above;
        // Clear adds hysteresis: with Above 80 and Clear 75 the alert fires above 80, stays active
        // at 78 and resolves at 75 or less; without Clear it resolves at 80 or less.
        cleared = value <= rule.Clear.value_or(*rule.Above);
    } else {
        holds = value < *rule.Below;
        // The mirror for Below: it resolves once the value is back at or above Clear, or at or
        // above Below when Clear is absent.
        cleared = value >= rule.Clear.value_or(*rule.Below);
    }
    // An active alert only waits to clear; holding again starts no new hold timer.
    if (firing) {
        if (cleared) {
            Resolve(rule.Name, &monitor, now);
        }
        return;
    }
    if (!holds) {
        // A single poll where the condition fails restarts the hold period.
        FHolding.erase(rule.Name);
        return;
    }
    // try_emplace keeps the first time the condition held. With For 60 s and polls every 10 s, a
    // condition holding from t = 0 fires on the poll at t = 60, with Since 0.
    const TAlertTime since = FHolding.try_emplace(rule.Name, now).first->second;
    if (now - since >= rule.For) {
        FHolding.erase(rule.Name);
        Fire(ChangeOf(rule.Name, &monitor, now, since, RuleMessage(rule, monitor)));
    }
}

TAlertChange TAlertEngine::ChangeOf(const std::string& name, const TMonitor* monitor,
                                    TAlertTime now, TAlertTime since, std::string message) const {
    TAlertChange change;
    change.Alert = name;
    change.Firing = true;
    change.Time = now;
    change.Since = since;
    change.Message = std::move(message);
    if (monitor != nullptr) {
        change.Monitor = monitor->MIndex();
        change.MonitorName = monitor->Name();
        change.Unit = UnitText(monitor->Unit());
        const double value = monitor->Value() * monitor->Factor();
        // State units report their state text, empty when none matches, and never a number; other
        // units report a finite value, with -0.0 made 0.0.
        if (IsStateUnit(monitor->Unit())) {
            change.StateText = StateText(monitor->Unit(), value).value_or("");
        } else if (std::isfinite(value)) {
            change.Value = value + 0.0;
        }
    }
    return change;
}

const TAlertChange* TAlertEngine::ActiveOf(const std::string& name) const {
    for (const TAlertChange& active : FState.Active) {
        if (active.Alert == name) {
            return &active;
        }
    }
    return nullptr;
}

void TAlertEngine::Fire(TAlertChange change) {
    // An active alert keeps its first change, so a later text, such as another day-file failure,
    // is not recorded.
    if (ActiveOf(change.Alert) != nullptr) {
        return;
    }
    FState.Active.push_back(change);
    FState.Changes.push_back(std::move(change));
    // Changes is a history capped at kMaxChanges, oldest dropped first; Active has no cap.
    if (FState.Changes.size() > kMaxChanges) {
        FState.Changes.pop_front();
    }
    FDirty = true;
}

void TAlertEngine::Resolve(const std::string& name, const TMonitor* monitor, TAlertTime now) {
    for (auto it = FState.Active.begin(); it != FState.Active.end(); ++it) {
        if (it->Alert != name) {
            continue;
        }
        // The resolved change keeps the Since and Message the alert fired with; with a monitor it
        // carries the current value, and without one the monitor fields are copied from the active
        // entry while value and state text stay empty.
        TAlertChange change = ChangeOf(name, monitor, now, it->Since, it->Message);
        if (monitor == nullptr) {
            change.Monitor = it->Monitor;
            change.MonitorName = it->MonitorName;
            change.Unit = it->Unit;
        }
        change.Firing = false;
        FState.Active.erase(it);
        FState.Changes.push_back(std::move(change));
        if (FState.Changes.size() > kMaxChanges) {
            FState.Changes.pop_front();
        }
        FDirty = true;
        // Resolving a name that is not active does nothing.
        return;
    }
}

std::vector<TAlertChange> TAlertEngine::Due(TAlertTime now) {
    std::vector<TAlertChange> due;
    // What each rule was last told, against what it is now: a rule owes a
    // notification when they differ, and sends it once min_interval has
    // passed since its last one. A flapping value so sends its first change
    // and, later, the state it settled in.
    std::map<std::string, bool> current;
    // With MinInterval 600 s, an alert notified as firing at t = 0 that resolves at 120 is held
    // back until the first Due at or after 600, then sent; had it fired again before then, current
    // and notified would agree and nothing would be sent.
    for (const auto& [name, notified] : FState.Notified) {
        current[name] = false;
    }
    for (const TAlertChange& active : FState.Active) {
        current[active.Alert] = true;
    }
    for (const auto& [name, firing] : current) {
        auto notified = FState.Notified.find(name);
        if (notified != FState.Notified.end()) {
            if (notified->second.Firing == firing) {
                // Settled: a resolved rule's entry goes once it cannot
                // hold anything back any more.
                if (!firing && now - notified->second.At >= FConf.MinInterval) {
                    // Removal waits out MinInterval so that a refire shortly after a resolve
                    // notification is still held back; after that the entry goes, and Notified
                    // does not grow with every alert that ever fired.
                    FState.Notified.erase(notified);
                    FDirty = true;
                }
                continue;
            }
            if (now - notified->second.At < FConf.MinInterval) {
                continue;
            }
        } else if (!firing) {
            // An alert that was never notified and is not firing owes nothing.
            continue;
        }
        // Only the newest change of that name is sent; earlier ones remain in the history alone.
        for (auto change = FState.Changes.rbegin(); change != FState.Changes.rend(); ++change) {
            if (change->Alert == name) {
                due.push_back(*change);
                break;
            }
        }
        // Counted as told at once; a failed delivery must come back through Undelivered to be sent
        // again.
        FState.Notified[name] = {firing, now};
        FDirty = true;
    }
    SaveIfDirty();
    return due;
}

void TAlertEngine::Undelivered(const std::vector<TAlertChange>& changes) {
    std::lock_guard<std::mutex> lock(FMu);
    for (const TAlertChange& change : changes) {
        auto notified = FState.Notified.find(change.Alert);
        if (notified != FState.Notified.end() && notified->second.Firing == change.Firing) {
            // As if the other state had been told long ago: Due finds the
            // alert owed and not held back.
            notified->second = {!change.Firing, TAlertTime{}};
            FDirty = true;
        }
    }
    SaveIfDirty();
}

void TAlertEngine::SaveIfDirty() {
    if (FDirty) {
        // Cleared before saving, so a failure can set it again.
        FDirty = false;
        try {
            // FSave runs while FMu is held, since every caller of SaveIfDirty holds the lock.
            FSave(Serialize(FState));
        } catch (const std::exception& e) {
            // Kept in memory; the next change tries again.
            FDirty = true;
            FLog(std::string("alert state not saved: ") + e.what());
        }
    }
}

// Rules first, then the two service alerts when enabled, then one silence alert per watched
// monitor.
std::vector<std::string> TAlertEngine::Names() const {
    std::lock_guard<std::mutex> lock(FMu);
    std::vector<std::string> names;
    for (const TAlertRule& rule : FConf.Rules) {
        names.push_back(rule.Name);
    }
    if (FConf.DataServiceSilent) {
        names.push_back(kDataServiceSilentAlert);
    }
    if (FConf.DayFilesUnwritten) {
        names.push_back(kDayFilesUnwrittenAlert);
    }
    for (const auto& [index, seen] : FLastSeen) {
        names.push_back(kMonitorSilentAlertPrefix + std::to_string(index));
    }
    return names;
}

std::optional<TAlertChange> TAlertEngine::TestChange(const std::string& name,
                                                     const TMonitorList& monitors,
                                                     TAlertTime now) const {
    std::lock_guard<std::mutex> lock(FMu);
    // Builds a sample change for a known name without firing it; FState is left untouched. A rule
    // whose monitor is missing from the list yields nothing.
    if (!Known(name)) {
        return std::nullopt;
    }
    const TMonitor* monitor = nullptr;
    std::string message;
    for (const TAlertRule& rule : FConf.Rules) {
        if (rule.Name == name) {
            monitor = monitors.MonitorByIndex(rule.Monitor);
            if (monitor == nullptr) {
                return std::nullopt;
            }
            message = RuleMessage(rule, *monitor);
        }
    }
    if (name == kDataServiceSilentAlert) {
        message = "Der Datendienst antwortet seit " + SpanText(FConf.SilentAfter) + " nicht";
    } else if (name == kDayFilesUnwrittenAlert) {
        message = "Tagesdateien k\u00F6nnen nicht geschrieben werden";
    } else if (name.starts_with(kMonitorSilentAlertPrefix)) {
        // The index is the text after the prefix, the same form that Known and CheckMonitorSilence
        // build.
        monitor =
            monitors.MonitorByIndex(std::stoi(name.substr(std::strlen(kMonitorSilentAlertPrefix))));
        message = monitor->Name() + " hat seit " + SpanText(FConf.SilentAfter) + " keinen Wert";
    }
    // Since equals now, and the prefix marks the message as a test.
    return ChangeOf(name, monitor, now, now, "Test: " + message);
}

TAlertState TAlertEngine::State() const {
    std::lock_guard<std::mutex> lock(FMu);
    // A copy taken under the lock, so callers can read it while polls go on.
    return FState;
}

std::string TAlertEngine::Serialize(const TAlertState& state) {
    TJsonValue json = TJsonValue::object();
    json["active"] = TJsonValue::array();
    for (const TAlertChange& change : state.Active) {
        json["active"].push_back(ChangeJson(change));
    }
    json["changes"] = TJsonValue::array();
    for (const TAlertChange& change : state.Changes) {
        json["changes"].push_back(ChangeJson(change));
    }
    json["notified"] = TJsonValue::object();
    for (const auto& [name, notified] : state.Notified) {
        TJsonValue entry = TJsonValue::object();
        entry["firing"] = notified.Firing;
        entry["at"] = notified.At.time_since_epoch().count();
        json["notified"][name] = std::move(entry);
    }
    // Times are written as time_since_epoch counts, which TimeOf reads back as seconds; the text
    // ends with CRLF.
    return JsonIndented(json) + "\r\n";
}

TAlertState TAlertEngine::Parse(const std::string& text) {
    const std::optional<TJsonValue> json = ParseJson(text);
    if (!json) {
        throw EError("no JSON document");
    }
    try {
        JsonRequireObject(*json, "alert state");
        TAlertState state;
        // Both lists are required and notified is optional; while reading, changes beyond
        // kMaxChanges drop the oldest, as Fire does.
        for (const char* list : {"active", "changes"}) {
            const TJsonValue* items = JsonMember(*json, list);
            if (items == nullptr) {
                throw EError(std::string("no \"") + list + "\"");
            }
            JsonRequireArray(*items, list);
            for (const TJsonValue& item : *items) {
                TAlertChange change = ChangeFromJson(item);
                if (list == std::string("active")) {
                    state.Active.push_back(std::move(change));
                    continue;
                }
                state.Changes.push_back(std::move(change));
                if (state.Changes.size() > kMaxChanges) {
                    state.Changes.pop_front();
                }
            }
        }
        if (const TJsonValue* notified = JsonMember(*json, "notified")) {
            JsonRequireObject(*notified, "notified");
            for (const auto& [name, entry] : notified->items()) {
                const TJsonValue* firing = JsonMember(entry, "firing");
                if (firing == nullptr || !firing->is_boolean()) {
                    throw EError("no \"firing\" of \"" + name + "\"");
                }
                state.Notified[name] = {firing->get<bool>(), TimeOf(entry, "at")};
            }
        }
        return state;
    } catch (const EError&) {
        throw;
    } catch (const std::exception& e) {
        throw EError(e.what());
    }
}

}  // namespace hox
