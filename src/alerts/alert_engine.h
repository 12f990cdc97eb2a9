// TAlertEngine: the alert rules of hoxmondata.conf and the built-in ones,
// checked against each poll and on a timer, with the state they are in (the
// active alerts and the last changes) and the notifications they are owed.
// The state lives in a small file of the program directory, replaced when it
// changes and read at start, so that a restart neither repeats a "firing"
// nor loses a "resolved". Time comes from the caller, as the wall clock,
// which the state file and the pages show. Any thread may call; the calls
// take turns on one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/service_conf.h"

namespace hox {

class TMonitor;
class TMonitorList;

using TAlertClock = std::chrono::system_clock;
using TAlertTime = std::chrono::sys_seconds;

// The wall clock in whole seconds, as the engine takes it.
inline TAlertTime AlertNow() {
    return std::chrono::floor<std::chrono::seconds>(TAlertClock::now());
}

// The state file's name in the program directory.
constexpr const char* kAlertStateFile = "alerts.state";

// One change of an alert: it fired or it was resolved.
struct TAlertChange {
    std::string Alert;  // the rule's name
    bool Firing = false;
    TAlertTime Time{};   // of the change
    TAlertTime Since{};  // when the spell began (the condition first held)
    std::optional<int32_t> Monitor;
    std::string MonitorName;
    // The real value at the change, or the state text a pump or door shows;
    // none for the data service and the day files.
    std::optional<double> Value;
    std::string StateText;
    std::string Unit;  // "°", "%", "U/Min" or empty
    std::string Message;

    bool operator==(const TAlertChange&) const = default;
};

// The state a file keeps: the active alerts, the latest changes, and what
// was last notified of each rule.
struct TAlertState {
    std::vector<TAlertChange> Active;  // the firing change of each, oldest first
    std::deque<TAlertChange> Changes;  // oldest first; at most kMaxChanges
    struct TNotified {
        bool Firing = false;
        TAlertTime At{};

        bool operator==(const TNotified&) const = default;
    };
    std::map<std::string, TNotified> Notified;  // by rule

    bool operator==(const TAlertState&) const = default;
};

class TAlertEngine {
  public:
    static constexpr size_t kMaxChanges = 100;

    // Receives the state text to keep whenever it changed; may throw, which
    // the engine logs through log and then goes on with the state in memory.
    using TSave = std::function<void(const std::string& bytes)>;
    using TLog = std::function<void(const std::string& text)>;

    // loggedMonitors are those of settings.dat (the built-in "monitor
    // silent" watches them). savedState is the file's text from an earlier
    // run (empty for none); a damaged one is logged and ignored. Alerts
    // active in it whose rule is gone are resolved at once. now starts the
    // silence of the data service and of every monitor.
    TAlertEngine(const TAlertsConf& conf, const TMonitorList& monitors,
                 const std::vector<int32_t>& loggedMonitors, const std::string& savedState,
                 TAlertTime now, TSave save, TLog log);
    TAlertEngine(const TAlertEngine&) = delete;
    TAlertEngine& operator=(const TAlertEngine&) = delete;

    // A poll that delivered the values of these monitors (already set in
    // monitors): every rule whose monitor came is checked, and the built-in
    // ones. Returns the notifications now due, in order.
    std::vector<TAlertChange> NotePoll(const TMonitorList& monitors,
                                       const std::vector<int32_t>& delivered, TAlertTime now);
    // The outcome of writing the day files of a poll; failure says why
    // (empty: written).
    std::vector<TAlertChange> NoteDayFiles(const std::string& failure, TAlertTime now);
    // The timer between polls: the data service's silence, and
    // notifications held back by the rate limit that are due now.
    std::vector<TAlertChange> Tick(TAlertTime now);

    // The notifications due at start: the resolutions of alerts whose rule
    // is gone, and those the last run held back.
    std::vector<TAlertChange> Start(TAlertTime now);

    // Notifications the channels could not deliver before a stop: the state
    // file then says that the latest change of each is still owed, and the
    // next start sends the state the alert is in then (again, to channels
    // that had it).
    void Undelivered(const std::vector<TAlertChange>& changes);

    TAlertState State() const;
    // The names of every alert the engine can raise: the rules, then the
    // built-in ones that are on.
    std::vector<std::string> Names() const;
    // The change the alert name would fire with now, its message marked as
    // a test; nothing for a name the engine cannot raise.
    std::optional<TAlertChange> TestChange(const std::string& name, const TMonitorList& monitors,
                                           TAlertTime now) const;
    // The state as the file keeps it, and read back; Parse throws EError for
    // a text that is no such state.
    static std::string Serialize(const TAlertState& state);
    static TAlertState Parse(const std::string& text);

  private:
    void CheckRule(const TAlertRule& rule, const TMonitor& monitor, TAlertTime now);
    void CheckMonitorSilence(const TMonitorList& monitors, TAlertTime now);
    void CheckDataServiceSilence(TAlertTime now);
    // A change for an alert of monitor (or of none) with its value now.
    TAlertChange ChangeOf(const std::string& name, const TMonitor* monitor, TAlertTime now,
                          TAlertTime since, std::string message) const;
    // Fire takes a firing change; Resolve ends the spell of name. Both
    // change nothing when the alert is already in that state.
    void Fire(TAlertChange change);
    void Resolve(const std::string& name, const TMonitor* monitor, TAlertTime now);
    const TAlertChange* ActiveOf(const std::string& name) const;
    // Whether the rule of an active alert is still configured.
    bool Known(const std::string& name) const;
    // The notifications that are due, with the rate limit per rule; saves
    // the state when it changed.
    std::vector<TAlertChange> Due(TAlertTime now);
    void SaveIfDirty();

    const TAlertsConf FConf;
    const TSave FSave;
    const TLog FLog;
    std::map<int32_t, std::vector<const TAlertRule*>> FRulesOf;  // by monitor; into FConf

    mutable std::mutex FMu;
    TAlertState FState;  // guarded by FMu
    // The rules whose condition holds but has not yet held for their "for".
    std::map<std::string, TAlertTime> FHolding;  // guarded by FMu
    // The logged monitors that are in the list, and their last value's time.
    std::map<int32_t, TAlertTime> FLastSeen;  // guarded by FMu
    TAlertTime FLastGoodPoll;                 // guarded by FMu
    bool FDirty = false;                      // guarded by FMu: the file is behind
};

}  // namespace hox
