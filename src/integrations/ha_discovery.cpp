/*
 * Derives every MQTT name of one instance from the [mqtt] settings and the optional instance name,
 * then builds from them the state topics, state payloads and Home Assistant discovery configs the
 * publisher sends. MqttNames runs first, and every other function reads only the TMqttNames it
 * returns, so topics, unique ids and the device block all agree. IsOwnDiscoveryTopic and
 * OwnDiscoveryPattern recognise the same discovery topic shape when the broker sends old configs
 * back.
 */
#include "integrations/ha_discovery.h"

#include <cmath>

#include "config/service_conf.h"
#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "monitor/state_text.h"

namespace hox {

namespace {

// Only these two units are on/off states; DiscoveryConfig files them under binary_sensor and every
// other unit under sensor.
bool IsBinary(TUnit unit) {
    return unit == TUnit::Pump || unit == TUnit::Door;
}

// The object part of a monitor's discovery topic and unique id: index 12 gives "m12".
std::string ObjectId(int32_t index) {
    return "m" + std::to_string(index);
}

}  // namespace

TMqttNames MqttNames(const TMqttConf& conf, const std::string& instanceName) {
    TMqttNames names;
    names.ClientId = conf.ClientId;
    names.TopicPrefix = conf.TopicPrefix;
    names.DiscoveryPrefix = conf.DiscoveryPrefix;
    names.DeviceName = "HOX-Mon-Data";
    if (!instanceName.empty()) {
        names.ClientId += "-" + instanceName;
        names.TopicPrefix += "/" + instanceName;
        names.DeviceName += " (" + instanceName + ")";
    }
    // NodeId keeps the letters, digits and "_" of the topic prefix and turns every other character
    // into "_". A prefix "hoxmon/a-b" gives "hoxmon_a_b", which has no "/" and so fits in one
    // topic level.
    for (char c : names.TopicPrefix) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        names.NodeId += plain ? c : '_';
    }
    return names;
}

std::string StatusTopic(const TMqttNames& names) {
    return names.TopicPrefix + "/status";
}

std::string StateTopic(const TMqttNames& names, int32_t index) {
    return names.TopicPrefix + "/monitor/" + std::to_string(index);
}

std::string AlertTopic(const TMqttNames& names, const std::string& name) {
    return names.TopicPrefix + "/alert/" + name;
}

std::optional<std::string> StatePayload(const TMonitor& monitor) {
    // The number is the raw value scaled by the monitor's factor: 655 × 0.1 gives 65.5. State
    // units pass the same product to StateText instead.
    const double product = monitor.Value() * monitor.Factor();
    if (IsStateUnit(monitor.Unit())) {
        return StateText(monitor.Unit(), product);
    }
    // NaN or infinity has no JSON number form, so nothing is published and Offer skips the
    // monitor.
    if (!std::isfinite(product)) {
        return std::nullopt;
    }
    // Adding 0.0 turns -0 into 0.
    return JsonNumber(product + 0.0);
}

namespace {

// The one device every config of the instance belongs to.
TJsonValue Device(const TMqttNames& names) {
    TJsonValue device = TJsonValue::object();
    // Every config carries the same identifiers, so Home Assistant groups this instance's entities
    // under one device, and instances with different node ids get separate devices.
    device["identifiers"] = TJsonValue::array({names.NodeId});
    device["name"] = names.DeviceName;
    device["model"] = "hoxmondata";
    device["sw_version"] = HOX_VERSION;
    return device;
}

}  // namespace

TDiscoveryConfig AlertDiscoveryConfig(const TMqttNames& names, const std::string& name) {
    const std::string object = "alert_" + name;
    TJsonValue config = TJsonValue::object();
    config["name"] = "Alarm " + name;
    // Prefixing the node id keeps unique ids apart between instances, and "alert_<name>" cannot
    // clash with a monitor's "m<index>".
    config["unique_id"] = names.NodeId + "_" + object;
    config["state_topic"] = AlertTopic(names, name);
    config["availability_topic"] = StatusTopic(names);
    config["value_template"] = "{{ value_json.state }}";
    config["payload_on"] = "firing";
    config["payload_off"] = "resolved";
    config["device_class"] = "problem";
    config["device"] = Device(names);
    return {names.DiscoveryPrefix + "/binary_sensor/" + names.NodeId + "/" + object + "/config",
            JsonCompact(config)};
}

TDiscoveryConfig DiscoveryConfig(const TMqttNames& names, const TMonitor& monitor) {
    const int32_t index = monitor.MIndex();
    TJsonValue config = TJsonValue::object();
    config["name"] = monitor.Name();
    config["unique_id"] = names.NodeId + "_" + ObjectId(index);
    config["state_topic"] = StateTopic(names, index);
    config["availability_topic"] = StatusTopic(names);
    switch (monitor.Unit()) {
        case TUnit::Degree:
            config["device_class"] = "temperature";
            config["unit_of_measurement"] = "\u00B0C";
            config["state_class"] = "measurement";
            break;
        case TUnit::Percent:
            config["unit_of_measurement"] = "%";
            config["state_class"] = "measurement";
            break;
        case TUnit::Speed:
            config["unit_of_measurement"] = "rpm";
            config["state_class"] = "measurement";
            break;
        case TUnit::Pump:
            config["device_class"] = "running";
            config["payload_on"] = "Ein";
            config["payload_off"] = "Aus";
            break;
        case TUnit::Door:
            // Home Assistant's door is "on" when it is open.
            config["device_class"] = "door";
            config["payload_on"] = "Offen";
            config["payload_off"] = "Geschlossen";
            break;
        default:
            break;
    }
    config["device"] = Device(names);

    const std::string component = IsBinary(monitor.Unit()) ? "binary_sensor" : "sensor";
    return {names.DiscoveryPrefix + "/" + component + "/" + names.NodeId + "/" + ObjectId(index) +
                "/config",
            JsonCompact(config)};
}

bool IsOwnDiscoveryTopic(const TMqttNames& names, const std::string& topic) {
    // <discovery>/<component>/<node_id>/<object>/config
    const std::string head = names.DiscoveryPrefix + "/";
    if (names.DiscoveryPrefix.empty() || !topic.starts_with(head) || !topic.ends_with("/config")) {
        return false;
    }
    // Strips the prefix and the trailing "/config" (7 characters). With prefix "homeassistant" and
    // node id "hoxmon", "homeassistant/sensor/hoxmon/m3/config" leaves "sensor/hoxmon/m3", and the
    // part after the component is "hoxmon/m3".
    const std::string middle = topic.substr(head.size(), topic.size() - head.size() - 7);
    const size_t slash = middle.find('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string rest = middle.substr(slash + 1);  // <node_id>/<object>
    // Requiring "<node_id>/" rather than just the node id stops node "hoxmon" from claiming
    // "hoxmon_a/m3"; having no later slash makes the object exactly one level.
    return rest.starts_with(names.NodeId + "/") &&
           rest.find('/', names.NodeId.size() + 1) == std::string::npos;
}

std::string OwnDiscoveryPattern(const TMqttNames& names) {
    // "+" matches exactly one topic level, so this subscription covers the same shape that
    // IsOwnDiscoveryTopic accepts.
    return names.DiscoveryPrefix + "/+/" + names.NodeId + "/+/config";
}

}  // namespace hox
