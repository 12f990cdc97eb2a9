// The subscribe and cancel commands for the monitors of "monitorlist.json",
// within what the boiler's command can name. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "monitor/monitor_list.h"

namespace hox::bridge {

struct TSubscription {
    std::string Command;                // the subscribe command (SubscriptionOrder)
    std::string Cancel;                 // the cancel command
    int Count = 0;                      // monitors the command names
    std::vector<std::string> Warnings;  // monitors that could not be named
};

// Sets Subscribed on every monitor the command can carry and clears it on the
// others: a number outside 0 to 255 would arrive as another monitor's, a
// repeated number needs no second entry, and beyond 84 entries the command's
// length byte (3n + 1) overflows.
TSubscription SubscribeAll(TMonitorList& monitors);

}  // namespace hox::bridge
