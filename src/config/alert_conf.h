// The [[alert]] tables of hoxmondata.conf: each key of a rule checked and
// stored, the rules of a file checked together, and their monitors looked up
// in the monitor list. Also the spans of time that keys of the file take.
// Pure functions, safe on any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "config/service_conf.h"
#include "formats/toml.h"

namespace hox {

class TMonitorList;

// The names of the built-in rules; a rule of the file may not take them.
constexpr const char* kDataServiceSilentAlert = "data-service-silent";
constexpr const char* kDayFilesUnwrittenAlert = "day-files-unwritten";
// Followed by the monitor's number: "monitor-silent-20".
constexpr const char* kMonitorSilentAlertPrefix = "monitor-silent-";

// A span of time as a text of whole seconds, minutes or hours ("90s", "10m",
// "1h"), from 0 to limit, stored in span; returns a complaint, or the empty
// text once stored.
std::string ReadConfDuration(const TTomlValue& value, std::chrono::seconds limit,
                             std::chrono::seconds& span);

// Stores the value of key in rule; returns a complaint, or the empty text
// once stored. Line is where the key stands.
std::string ApplyAlertKey(TAlertRule& rule, const std::string& key, const TTomlValue& value,
                          int line);
// The keys a rule knows, for the complaint about an unknown one.
std::string AlertKeys();

// What is wrong with the keys of one rule together and with the names of
// all of them; appended to problems.
void CheckAlertRules(const std::vector<TAlertRule>& rules, std::vector<TConfProblem>& problems);

// Rules whose monitor the list lacks, and state rules on a monitor that
// shows no such state text; appended to problems.
void CheckAlertMonitors(const std::vector<TAlertRule>& rules, const TMonitorList& monitors,
                        std::vector<TConfProblem>& problems);

}  // namespace hox
