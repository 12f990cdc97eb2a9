// What the MQTT publisher sends for the monitors: topic names, the state
// texts, and the Home Assistant discovery configs. Pure functions, safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hox {

class TMonitor;
struct TMqttConf;

// The names of one instance on the broker.
struct TMqttNames {
    std::string ClientId;         // "hoxmondata", "hoxmondata-NAME"
    std::string TopicPrefix;      // "hoxmon", "hoxmon/NAME"
    std::string DiscoveryPrefix;  // empty: no discovery
    std::string NodeId;           // the topic prefix in letters, digits and "_"
    std::string DeviceName;       // "HOX-Mon-Data", "HOX-Mon-Data (NAME)"
};

// instanceName is the service's -name; empty for the unnamed instance.
TMqttNames MqttNames(const TMqttConf& conf, const std::string& instanceName);

// "<prefix>/status": "online" while connected, "offline" otherwise (retained).
std::string StatusTopic(const TMqttNames& names);
// "<prefix>/monitor/<index>"
std::string StateTopic(const TMqttNames& names, int32_t index);
// "<prefix>/alert/<name>": {"state": "firing" or "resolved", ...} (retained).
std::string AlertTopic(const TMqttNames& names, const std::string& name);

// The state a monitor publishes: its real value as a number ("65.5", "45"),
// or the text the pages show for the pump and door units; nothing when the
// value has no form (not finite, a pump code without a text).
std::optional<std::string> StatePayload(const TMonitor& monitor);

// A retained discovery config: where it goes and what it says.
struct TDiscoveryConfig {
    std::string Topic;  // "<discovery>/<sensor|binary_sensor>/<node_id>/m<index>/config"
    std::string Payload;
};
TDiscoveryConfig DiscoveryConfig(const TMqttNames& names, const TMonitor& monitor);
// A binary_sensor of the device class "problem" that is on while the alert
// fires: "<discovery>/binary_sensor/<node_id>/alert_<name>/config".
TDiscoveryConfig AlertDiscoveryConfig(const TMqttNames& names, const std::string& name);

// Whether a topic is a discovery config of this instance's node (any
// component, any object), the kind a vanished monitor leaves behind.
bool IsOwnDiscoveryTopic(const TMqttNames& names, const std::string& topic);
// The subscription that finds them.
std::string OwnDiscoveryPattern(const TMqttNames& names);

}  // namespace hox
