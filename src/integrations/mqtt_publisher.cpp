/*
 * Keeps a map from topic to newest state, which the owner fills through Offer and OfferAlert, and
 * a worker thread that drains it to the broker through a TMqttClient made anew for each connection
 * attempt. FMu guards the map, the stop flag and FClient. While a client exists, the worker
 * exposes it through FClient so that other threads can cut its Step short with Wake. Run repeats
 * attempts with a doubling pause, Serve handles one connection, and NoteFailure marks every state
 * for sending again.
 */
#include "integrations/mqtt_publisher.h"

#include <algorithm>

#include "formats/text.h"
#include "integrations/mqtt_client.h"
#include "monitor/monitor_list.h"
#include "os/thread.h"

namespace hox {

namespace {

// The broker has this long to accept a connection.
constexpr std::chrono::seconds kConnectWait{10};
// The longest wait for the network; keep-alive pings are due every 60 s.
constexpr std::chrono::seconds kIdleWait{30};

}  // namespace

TMqttPublisher::TMqttPublisher(const TMqttConf& conf, const std::string& instanceName,
                               const TMonitorList& monitors, TLog log,
                               const std::vector<std::string>& alertNames)
    : FConf(conf), FNames(MqttNames(conf, instanceName)), FLog(std::move(log)) {
    // Configs are built once here and published again on every connection; FConfigTopics lets
    // Serve tell current configs from stale ones.
    if (!FNames.DiscoveryPrefix.empty()) {
        std::set<int32_t> seen;
        for (int i = 0; i < monitors.Count(); ++i) {
            const TMonitor& monitor = *monitors.Items(i);
            // Values go to the first monitor of an index; so does its config.
            if (seen.insert(monitor.MIndex()).second) {
                FConfigs.push_back(DiscoveryConfig(FNames, monitor));
                FConfigTopics.insert(FConfigs.back().Topic);
            }
        }
        for (const std::string& name : alertNames) {
            FConfigs.push_back(AlertDiscoveryConfig(FNames, name));
            FConfigTopics.insert(FConfigs.back().Topic);
        }
    }
    // The thread starts only after FConfigs and FConfigTopics are complete, because Serve reads
    // them without the lock.
    FThread = StartNamedThread("HOXMonMqtt", [this](std::stop_token) { Run(); });
}

TMqttPublisher::~TMqttPublisher() {
    Stop();
}

void TMqttPublisher::Offer(const TMonitorList& monitors, const std::vector<int32_t>& indexes) {
    // Payloads are built before the lock is taken, so the worker thread never waits on this work.
    std::vector<std::pair<std::string, std::string>> states;
    for (int32_t index : indexes) {
        if (const TMonitor* monitor = monitors.MonitorByIndex(index)) {
            if (std::optional<std::string> payload = StatePayload(*monitor)) {
                states.emplace_back(StateTopic(FNames, index), std::move(*payload));
            }
        }
    }
    std::lock_guard<std::mutex> lock(FMu);
    for (auto& [topic, payload] : states) {
        // Assignment replaces a state that has not been sent yet, so only the newest value per
        // topic goes out; Retain follows FConf.Retain.
        FStates[topic] = {std::move(payload), true, FConf.Retain};
    }
    if (FClient != nullptr) {
        FClient->Wake();
    }
}

void TMqttPublisher::OfferAlert(const std::string& name, const std::string& payload) {
    std::lock_guard<std::mutex> lock(FMu);
    FStates[AlertTopic(FNames, name)] = {payload, true, true};
    if (FClient != nullptr) {
        FClient->Wake();
    }
}

void TMqttPublisher::Stop() {
    {
        std::lock_guard<std::mutex> lock(FMu);
        FStop = true;
        // Wake ends a Step in progress and FCv ends a pause between attempts, so the worker sees
        // FStop in either place without waiting out its timeout.
        if (FClient != nullptr) {
            FClient->Wake();
        }
    }
    FCv.notify_all();
    if (FThread.joinable()) {
        FThread.join();
    }
}

TMqttOptions MqttConnection(const TMqttConf& conf, const std::string& clientId) {
    TMqttOptions options;
    options.Host = conf.Host;
    options.Port = static_cast<uint16_t>(conf.Port);
    options.ClientId = clientId;
    options.Username = conf.Username;
    options.Password = conf.Password;
    options.Tls = conf.Tls;
    options.CaFile = conf.CaFile;
    options.CertFile = conf.CertFile;
    options.KeyFile = conf.KeyFile;
    return options;
}

TMqttOptions TMqttPublisher::Options() const {
    TMqttOptions options = MqttConnection(FConf, FNames.ClientId);
    // The retained will puts "offline" on the status topic when the connection ends without a
    // DISCONNECT, matching the "online" that Serve publishes.
    options.WillTopic = StatusTopic(FNames);
    options.WillPayload = "offline";
    options.Qos = FConf.Qos;
    return options;
}

void TMqttPublisher::Run() {
    std::chrono::seconds backoff{1};
    for (;;) {
        try {
            TMqttClient client(Options());
            {
                std::lock_guard<std::mutex> lock(FMu);
                if (FStop) {
                    return;
                }
                FClient = &client;
            }
            try {
                Serve(client);
            } catch (...) {
                std::lock_guard<std::mutex> lock(FMu);
                // FClient is cleared before the client goes out of scope, so Offer or Stop never
                // wakes a destroyed client.
                FClient = nullptr;
                throw;
            }
            std::lock_guard<std::mutex> lock(FMu);
            FClient = nullptr;
            return;  // stopped
        } catch (const std::exception& e) {
            NoteFailure(e.what());
        }
        if (FFailures == 0) {
            backoff = std::chrono::seconds(1);  // a connection that worked
        }
        std::unique_lock<std::mutex> lock(FMu);
        // The wait returns true only when Stop has set FStop, which ends the thread without
        // another attempt.
        if (FCv.wait_for(lock, backoff, [this] { return FStop; })) {
            return;
        }
        // Each pause doubles the last one, capped at kMaxBackoff: 32 s becomes 60 s, not 64 s.
        backoff = std::min(backoff * 2, kMaxBackoff);
    }
}

void TMqttPublisher::Serve(TMqttClient& client) {
    std::vector<std::string> stale;
    // The handler runs inside client.Step on this thread, so stale needs no lock. An empty payload
    // is skipped because it already means the config was removed.
    client.SetOnMessage([this, &stale](const std::string& topic, const std::string& payload) {
        if (!payload.empty() && IsOwnDiscoveryTopic(FNames, topic) &&
            !FConfigTopics.contains(topic)) {
            stale.push_back(topic);
        }
    });
    client.Connect();
    const auto deadline = std::chrono::steady_clock::now() + kConnectWait;
    // Step(left) returns early on the broker's answer or a Wake, so each turn rechecks the
    // deadline and FStop. A Stop while connecting returns without publishing "offline".
    while (!client.Connected()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw EMqttError("the broker did not answer within " +
                             std::to_string(kConnectWait.count()) + " s");
        }
        {
            std::lock_guard<std::mutex> lock(FMu);
            if (FStop) {
                return;
            }
        }
        client.Step(left);
    }

    const std::string broker = HostPortText(FConf.Host, static_cast<uint16_t>(FConf.Port));
    // The line says "again" only when an earlier connection worked; a first success after failed
    // attempts gets the full line.
    if (FFailures > 0 && FEverConnected) {
        FLog("MQTT: connected to " + broker + " again after " + std::to_string(FFailures) +
             (FFailures == 1 ? " failed attempt" : " failed attempts"));
    } else {
        FLog("MQTT: connected to " + broker + " as " + FNames.ClientId + ", topics under " +
             FNames.TopicPrefix + "/");
    }
    FFailures = 0;
    FEverConnected = true;

    const int qos = FConf.Qos;
    client.Publish(StatusTopic(FNames), "online", qos, true);
    if (!FNames.DiscoveryPrefix.empty()) {
        for (const TDiscoveryConfig& config : FConfigs) {
            client.Publish(config.Topic, config.Payload, qos, true);
        }
        // Configs of monitors that have left the list arrive as retained
        // messages, and are removed with an empty one.
        client.Subscribe(OwnDiscoveryPattern(FNames), qos);
    }
    {
        // The broker may have lost what it had: every known state goes again.
        std::lock_guard<std::mutex> lock(FMu);
        for (auto& [topic, state] : FStates) {
            state.Queued = true;
        }
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(FMu);
            if (FStop) {
                break;
            }
        }
        PublishQueued(client);
        for (const std::string& topic : stale) {
            client.Publish(topic, "", qos, true);
        }
        stale.clear();
        client.Step(kIdleWait);
    }
    // Sent explicitly because the DISCONNECT makes the broker drop the will, so the will's
    // "offline" would never arrive.
    client.Publish(StatusTopic(FNames), "offline", qos, true);
    client.Disconnect(kStopWait);
}

void TMqttPublisher::PublishQueued(TMqttClient& client) {
    // States are copied out and unmarked under the lock, then published outside it, so Offer never
    // waits on the network. If a Publish throws, NoteFailure marks every state again.
    std::vector<std::pair<std::string, TState>> due;
    {
        std::lock_guard<std::mutex> lock(FMu);
        for (auto& [topic, state] : FStates) {
            if (state.Queued) {
                due.emplace_back(topic, state);
                state.Queued = false;
            }
        }
    }
    for (const auto& [topic, state] : due) {
        client.Publish(topic, state.Payload, FConf.Qos, state.Retain);
    }
}

void TMqttPublisher::NoteFailure(const std::string& reason) {
    const std::string broker = HostPortText(FConf.Host, static_cast<uint16_t>(FConf.Port));
    // Only the first failure of a spell is logged; the count feeds the reconnection line in Serve.
    if (FFailures++ == 0) {
        FLog("MQTT: " + broker + ": " + reason + "; trying again, at least once a minute");
    }
    // States that were being sent when the connection broke go again.
    std::lock_guard<std::mutex> lock(FMu);
    for (auto& [topic, state] : FStates) {
        state.Queued = true;
    }
}

}  // namespace hox
