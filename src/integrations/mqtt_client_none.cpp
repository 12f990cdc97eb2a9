#include "integrations/mqtt_client.h"

namespace hox {

// This build has no libmosquitto: a client cannot be made, so the other
// members are never reached.
struct TMqttClient::TImpl {};

bool MqttAvailable() {
    return false;
}

TMqttClient::TMqttClient(const TMqttOptions&) {
    throw EMqttError("this build has no MQTT support");
}

TMqttClient::~TMqttClient() = default;

void TMqttClient::SetOnMessage(TOnMessage) {}

void TMqttClient::Connect() {}

bool TMqttClient::Connected() const {
    return false;
}

void TMqttClient::Publish(const std::string&, const std::string&, int, bool) {}

void TMqttClient::Subscribe(const std::string&, int) {}

void TMqttClient::Step(std::chrono::milliseconds) {}

void TMqttClient::Disconnect(std::chrono::milliseconds) {}

void TMqttClient::Wake() {}

}  // namespace hox
