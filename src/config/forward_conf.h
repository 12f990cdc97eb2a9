// The [[forward]] tables of hoxmondata.conf: each key of a target checked and
// stored, and the targets of a file checked together. Pure functions, safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/service_conf.h"
#include "formats/toml.h"

namespace hox {

// Labels every forwarded series carries already; the labels table of a
// target may not take them.
inline constexpr const char* kForwardOwnLabels[] = {"__name__", "index", "instance", "name",
                                                    "unit"};

// Stores the value of key ("url", "labels.site") in target; returns a
// complaint, or the empty text once stored.
std::string ApplyForwardKey(TForwardTarget& target, const std::string& key,
                            const TTomlValue& value);
// The keys a target knows, for the complaint about an unknown one.
std::string ForwardKeys();

// What is wrong with the keys of one target together, and with targets that
// name the same URL; appended to problems.
void CheckForwardTargets(const std::vector<TForwardTarget>& targets,
                         std::vector<TConfProblem>& problems);

// The first day (a day number of the date type) a target's history asks for:
// nothing for "all" (every day file) and "new" (from now on).
std::optional<int64_t> ForwardHistoryDay(const std::string& history);

// The URL without its query, for logs and /metrics: a query may carry a login.
std::string ForwardTargetName(const std::string& url);

}  // namespace hox
