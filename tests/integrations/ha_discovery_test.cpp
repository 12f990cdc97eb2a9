// What the publisher sends for each kind of monitor, checked as Home
// Assistant reads it: the JSON of the discovery configs and the state texts.

#include "integrations/ha_discovery.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/service_conf.h"
#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "support/monitors.h"

namespace hox {
namespace {

using test::AddMonitor;

// Each case gives a unit, a factor and a raw value, and the expected state is the value times the
// factor. For example, Degree 655 * 0.1 gives "65.5" and Speed 150 * 10 gives "1500". An empty
// expected class, unit or payload_on means the key may be left out, because those keys are read
// with value(key, "").
TEST(HaDiscovery, EachUnitMapsToItsComponentClassUnitAndState) {
    struct TCase {
        TUnit Unit;
        double Factor, Value;
        std::string Component, DeviceClass, UnitOfMeasurement, State, PayloadOn;
    };
    // Pump and Door become binary_sensor with their own on-payloads. A Pump at 0 shows "Aus" and a
    // Door at 1 shows "Geschlossen", so each expected state is the off side. BufferPump 3 maps to
    // a text rather than a number.
    const TCase cases[] = {
        {TUnit::Degree, 0.1, 655, "sensor", "temperature", "\u00B0C", "65.5", ""},
        {TUnit::Percent, 1, 45, "sensor", "", "%", "45", ""},
        {TUnit::Speed, 10, 150, "sensor", "", "rpm", "1500", ""},
        {TUnit::Switch, 0.5, 3, "sensor", "", "", "1.5", ""},
        {TUnit::Unknown, 1, -0.25, "sensor", "", "", "-0.25", ""},
        {TUnit::BufferPump, 1, 3, "sensor", "", "", "RLM \u00F6ffnet", ""},
        {TUnit::Pump, 1, 0, "binary_sensor", "running", "", "Aus", "Ein"},
        {TUnit::Door, 1, 1, "binary_sensor", "door", "", "Geschlossen", "Offen"},
    };
    TMqttConf conf;
    // With an empty instance name the topic prefix and node id are both plain "hoxmon", as the
    // asserted topics show.
    const TMqttNames names = MqttNames(conf, "");
    for (const TCase& c : cases) {
        // Tags any failure with the unit's numeric value, so a failing case can be told apart
        // inside the loop.
        SCOPED_TRACE(static_cast<int>(c.Unit));
        TMonitorList list;
        // Quotes in the name check the JSON escaping: the parsed name must come back with its
        // quotes intact.
        const TMonitor& m = *AddMonitor(list, 7, "Wert \"7\"", c.Unit, c.Factor, c.Value);
        EXPECT_EQ(StatePayload(m), c.State);

        const TDiscoveryConfig config = DiscoveryConfig(names, m);
        // The discovery topic is built as prefix/component/node id/"m" plus monitor index/config.
        EXPECT_EQ(config.Topic, "homeassistant/" + c.Component + "/hoxmon/m7/config");
        // A config the publisher produces must match its own recognition rule, or it would not
        // count as one of its own topics.
        EXPECT_TRUE(IsOwnDiscoveryTopic(names, config.Topic));
        const std::optional<TJsonValue> json = ParseJson(config.Payload);
        ASSERT_TRUE(json) << config.Payload;
        EXPECT_EQ((*json)["name"], "Wert \"7\"");
        EXPECT_EQ((*json)["unique_id"], "hoxmon_m7");
        EXPECT_EQ((*json)["state_topic"], "hoxmon/monitor/7");
        EXPECT_EQ((*json)["availability_topic"], "hoxmon/status");
        EXPECT_EQ(json->value("device_class", ""), c.DeviceClass);
        EXPECT_EQ(json->value("unit_of_measurement", ""), c.UnitOfMeasurement);
        EXPECT_EQ(json->value("payload_on", ""), c.PayloadOn);
        EXPECT_EQ((*json)["device"]["identifiers"], TJsonValue::array({"hoxmon"}));
        EXPECT_EQ((*json)["device"]["model"], "hoxmondata");
        // get<std::string> throws unless sw_version is a string, so this also checks its type.
        EXPECT_FALSE((*json)["device"]["sw_version"].get<std::string>().empty());
        // For binary sensors the published state must equal payload_on or payload_off, or Home
        // Assistant could not map it to on or off.
        if (c.Component == "binary_sensor") {
            // Every state the monitor can publish is one of the two payloads.
            EXPECT_TRUE(c.State == (*json)["payload_on"] || c.State == (*json)["payload_off"]);
        }
    }
}

TEST(HaDiscovery, ValuesWithoutAFormPublishNothing) {
    TMonitorList list;
    // BufferPump 42 has no text form and infinity no number form, so StatePayload gives an empty
    // optional and nothing is sent.
    EXPECT_FALSE(StatePayload(*AddMonitor(list, 1, "a", TUnit::BufferPump, 1, 42)));
    EXPECT_FALSE(StatePayload(
        *AddMonitor(list, 2, "b", TUnit::Degree, 1, std::numeric_limits<double>::infinity())));
    // Negative zero prints as "0", not "-0".
    EXPECT_EQ(StatePayload(*AddMonitor(list, 3, "c", TUnit::Degree, 1, -0.0)), "0");
}

// An instance name becomes part of the client id and one more topic level. In the node id every
// '-' and '.' becomes '_', so "Haus-2.b" turns into "hoxmon_Haus_2_b".
TEST(HaDiscovery, NamesFollowTheInstanceAndTheConfiguration) {
    TMqttConf conf;
    TMqttNames names = MqttNames(conf, "Haus-2.b");
    EXPECT_EQ(names.ClientId, "hoxmondata-Haus-2.b");
    EXPECT_EQ(names.TopicPrefix, "hoxmon/Haus-2.b");
    EXPECT_EQ(names.NodeId, "hoxmon_Haus_2_b");
    EXPECT_EQ(StatusTopic(names), "hoxmon/Haus-2.b/status");
    EXPECT_EQ(StateTopic(names, 12), "hoxmon/Haus-2.b/monitor/12");
    // The + wildcards cover any component and any single object id under this node.
    EXPECT_EQ(OwnDiscoveryPattern(names), "homeassistant/+/hoxmon_Haus_2_b/+/config");

    conf.TopicPrefix = "heizung/keller";
    conf.DiscoveryPrefix = "ha";
    // The node id follows the configured topic prefix, with '/' replaced: "heizung/keller" becomes
    // "heizung_keller".
    names = MqttNames(conf, "");
    EXPECT_EQ(names.NodeId, "heizung_keller");
    struct TCase {
        std::string Topic;
        bool Own;
    };
    // A topic is own only with the configured discovery prefix, the exact node id (a longer id
    // like "_2" fails), one object-id level and "config" as the last level.
    const TCase cases[] = {
        {"ha/sensor/heizung_keller/m12/config", true},
        {"ha/binary_sensor/heizung_keller/m99/config", true},
        {"ha/sensor/heizung_keller_2/m12/config", false},
        {"ha/sensor/other/m12/config", false},
        {"homeassistant/sensor/heizung_keller/m12/config", false},
        {"ha/sensor/heizung_keller/m12/state", false},
        {"ha/sensor/heizung_keller/a/b/config", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IsOwnDiscoveryTopic(names, c.Topic), c.Own) << c.Topic;
    }
    // With an empty discovery prefix, a topic that starts with "/" still does not match.
    conf.DiscoveryPrefix = "";
    EXPECT_FALSE(IsOwnDiscoveryTopic(MqttNames(conf, ""), "/sensor/heizung_keller/m1/config"));
}

}  // namespace
}  // namespace hox
