// TMqttPublisher: the service's values on an MQTT broker, with Home Assistant
// discovery, on a thread of its own. The value intake hands over each poll's
// states with Offer, which only queues them (the newest per topic) and never
// waits for the network. The thread connects, announces the monitors,
// publishes what is queued, and when the broker goes away reconnects with a
// growing pause of at most a minute, saying so once per failure spell. The
// owner makes, offers to and destroys it on one thread; log lines come from
// the publisher's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/service_conf.h"
#include "integrations/ha_discovery.h"

namespace hox {

class TMonitorList;
class TMqttClient;
struct TMqttOptions;

// The connection settings of [mqtt] for a client called clientId, without a
// last will.
TMqttOptions MqttConnection(const TMqttConf& conf, const std::string& clientId);

class TMqttPublisher {
  public:
    // Receives a log line on the publisher's thread; must not throw or wait.
    using TLog = std::function<void(const std::string& text)>;

    // The monitors' discovery configs are made from the list now, and one
    // for each alert of alertNames; the thread starts at once. instanceName
    // is the service's -name (may be empty).
    TMqttPublisher(const TMqttConf& conf, const std::string& instanceName,
                   const TMonitorList& monitors, TLog log,
                   const std::vector<std::string>& alertNames = {});
    // Publishes "offline", disconnects and joins the thread (see Stop).
    ~TMqttPublisher();
    TMqttPublisher(const TMqttPublisher&) = delete;
    TMqttPublisher& operator=(const TMqttPublisher&) = delete;

    // Queues the states of the monitors with these indexes, replacing what
    // is still queued for them.
    void Offer(const TMonitorList& monitors, const std::vector<int32_t>& indexes);
    // Queues the state of an alert (a JSON document), always retained, so
    // that a subscriber that comes later still learns it. Any thread.
    void OfferAlert(const std::string& name, const std::string& payload);

    // Ends the thread: a connected publisher sends "offline" and a
    // DISCONNECT, waiting at most kStopWait for them to go out. A resolver
    // that is still looking up the host holds the stop until it gives up.
    void Stop();

    static constexpr std::chrono::seconds kMaxBackoff{60};
    static constexpr std::chrono::milliseconds kStopWait{300};

  private:
    struct TState {
        std::string Payload;
        bool Queued = false;
        bool Retain = false;
    };

    void Run();
    // One connection from connect to failure or stop; throws EMqttError.
    void Serve(TMqttClient& client);
    void PublishQueued(TMqttClient& client);
    void NoteFailure(const std::string& reason);
    TMqttOptions Options() const;

    const TMqttConf FConf;
    const TMqttNames FNames;
    const TLog FLog;
    std::vector<TDiscoveryConfig> FConfigs;
    std::set<std::string> FConfigTopics;

    std::mutex FMu;
    std::condition_variable FCv;            // wakes the pause between attempts
    bool FStop = false;                     // guarded by FMu
    TMqttClient* FClient = nullptr;         // guarded by FMu; for Wake
    std::map<std::string, TState> FStates;  // guarded by FMu; topic to newest state

    // The publisher's thread only.
    int FFailures = 0;  // attempts that failed since the last connection
    bool FEverConnected = false;
    std::jthread FThread;
};

}  // namespace hox
