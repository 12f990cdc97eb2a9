// TMqttClient: one connection to an MQTT broker (3.1.1) through libmosquitto.
// The thread that owns the object drives it: Connect, then Step in a loop,
// Publish and Subscribe in between; only Wake may be called from any other
// thread. A connection that fails is not revived: the owner makes a new
// client. Builds without libmosquitto have the type, but constructing it
// throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "os/errors.h"

namespace hox {

// A connection that could not be made, was refused or broke; the message
// says which, for the log.
class EMqttError : public EError {
  public:
    using EError::EError;
};

struct TMqttOptions {
    std::string Host;
    uint16_t Port = 1883;
    std::string ClientId;
    std::string Username;  // empty: no login
    std::string Password;
    bool Tls = false;
    std::string CaFile;  // empty: the system's certificate directory (none on Windows)
    std::string CertFile;
    std::string KeyFile;
    // The broker publishes the will (retained) when the connection ends
    // without a DISCONNECT; empty WillTopic: no will.
    std::string WillTopic;
    std::string WillPayload;
    int Qos = 0;
    std::chrono::seconds KeepAlive{60};
};

// Whether this build can speak MQTT.
bool MqttAvailable();

class TMqttClient {
  public:
    // Called inside Step for every message of a subscription.
    using TOnMessage = std::function<void(const std::string& topic, const std::string& payload)>;

    // Throws EMqttError for options the library refuses (TLS files that
    // cannot be read) and in builds without MQTT.
    explicit TMqttClient(const TMqttOptions& options);
    ~TMqttClient();
    TMqttClient(const TMqttClient&) = delete;
    TMqttClient& operator=(const TMqttClient&) = delete;

    void SetOnMessage(TOnMessage handler);

    // Starts connecting: resolves the host (the resolver may block for its
    // own time-out) and opens the socket; the broker's answer arrives through
    // Step. Throws EMqttError.
    void Connect();
    // The broker has accepted the connection.
    bool Connected() const;

    // Queue a message or a subscription; what the socket takes at once goes
    // out at once, the rest in Step. Throws EMqttError.
    void Publish(const std::string& topic, const std::string& payload, int qos, bool retain);
    void Subscribe(const std::string& pattern, int qos);

    // Waits up to timeout for the socket or Wake, then reads, writes and keeps
    // the connection alive. Throws EMqttError when the connection failed, the
    // broker refused it or it broke.
    void Step(std::chrono::milliseconds timeout);
    // Ends the connection with a DISCONNECT after what is queued (the broker
    // then drops the will), waiting up to timeout for it to go out.
    void Disconnect(std::chrono::milliseconds timeout);

    // Ends a Step in progress, or makes the next one return at once.
    void Wake();

  private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace hox
