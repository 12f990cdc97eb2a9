// The MQTT client's Windows half (its wait on the socket, the wake-up from
// another thread) and libmosquitto's TLS over the cross-built OpenSSL
// against a real broker: Debian's mosquitto, which scripts/windows-test starts
// on the Linux side of Wine and names in HOX_TEST_MQTT_PORT, its TLS port in
// HOX_TEST_MQTT_TLS_PORT with its CA in HOX_TEST_MQTT_CA and a CA that signed
// nothing in HOX_TEST_MQTT_OTHER_CA. Without them the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "integrations/mqtt_client.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

uint16_t BrokerPort() {
    return static_cast<uint16_t>(std::atoi(Env("HOX_TEST_MQTT_PORT").c_str()));
}

TMqttOptions Options(const std::string& clientId) {
    TMqttOptions options;
    options.Host = "127.0.0.1";
    options.Port = BrokerPort();
    options.ClientId = clientId;
    return options;
}

// Steps every client until done says so; false when the deadline comes first.
bool StepUntil(const std::vector<TMqttClient*>& clients, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        for (TMqttClient* client : clients) {
            client->Step(50ms);
        }
    }
    return true;
}

class WindowsMqtt : public ::testing::Test {
  protected:
    void SetUp() override {
        if (BrokerPort() == 0) {
            GTEST_SKIP() << "HOX_TEST_MQTT_PORT names no broker";
        }
    }
};

TEST_F(WindowsMqtt, PublishesToASubscriberAndTheWillFollowsALostConnection) {
    std::vector<std::string> received;
    TMqttClient subscriber(Options("hox-win-subscriber"));
    subscriber.SetOnMessage([&](const std::string& topic, const std::string& payload) {
        received.push_back(topic + "|" + payload);
    });
    subscriber.Connect();
    ASSERT_TRUE(StepUntil({&subscriber}, [&] { return subscriber.Connected(); }));
    subscriber.Subscribe("hox-win/#", 1);

    TMqttOptions options = Options("hox-win-publisher");
    options.WillTopic = "hox-win/status";
    options.WillPayload = "offline";
    auto publisher = std::make_unique<TMqttClient>(options);
    publisher->Connect();
    ASSERT_TRUE(StepUntil({&subscriber, publisher.get()}, [&] { return publisher->Connected(); }));
    // A subscription the broker has not taken yet misses messages: each goes
    // again until one arrives.
    const auto has = [&](const std::string& line) {
        return std::find(received.begin(), received.end(), line) != received.end();
    };
    int sent = 0;
    ASSERT_TRUE(StepUntil({&subscriber, publisher.get()}, [&] {
        if (sent++ % 20 == 0) {
            publisher->Publish("hox-win/value",
                               "42,5 \xC2\xB0"
                               "C",
                               1, false);
        }
        return has(
            "hox-win/value|42,5 \xC2\xB0"
            "C");
    }));

    // Gone without a DISCONNECT: the broker sends the last will.
    publisher.reset();
    EXPECT_TRUE(StepUntil({&subscriber}, [&] { return has("hox-win/status|offline"); }))
        << received.size();
    subscriber.Disconnect(2s);
}

TEST_F(WindowsMqtt, WakeEndsAStepFromAnotherThread) {
    TMqttClient client(Options("hox-win-wake"));
    client.Connect();
    ASSERT_TRUE(StepUntil({&client}, [&] { return client.Connected(); }));
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        client.Wake();
    });
    const auto started = std::chrono::steady_clock::now();
    client.Step(60s);
    waker.join();
    // The step did not sit out its minute.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    // A wake-up given before the step makes it return at once.
    client.Wake();
    const auto again = std::chrono::steady_clock::now();
    client.Step(60s);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 30s);
    client.Disconnect(2s);
}

TEST_F(WindowsMqtt, ABrokerThatIsNotThereIsAnErrorWithAReason) {
    // Nothing listens on port 1 (tcpmux) of the loopback address.
    TMqttOptions options = Options("hox-win-nobody");
    options.Port = 1;
    TMqttClient client(options);
    try {
        client.Connect();
        StepUntil({&client}, [] { return false; });
        ADD_FAILURE() << "no error";
    } catch (const EMqttError& e) {
        // Winsock's code has its text, not the C runtime's "Unknown error".
        const std::string says = e.what();
        EXPECT_FALSE(says.empty());
        EXPECT_EQ(says.find("Unknown error"), std::string::npos) << says;
    }
    EXPECT_FALSE(client.Connected());
}

TEST_F(WindowsMqtt, TlsTrustsTheBrokersCaAndNoOther) {
    if (Env("HOX_TEST_MQTT_TLS_PORT").empty()) {
        GTEST_SKIP() << "HOX_TEST_MQTT_TLS_PORT names no TLS port";
    }
    TMqttOptions options = Options("hox-win-tls");
    options.Port = static_cast<uint16_t>(std::atoi(Env("HOX_TEST_MQTT_TLS_PORT").c_str()));
    options.Tls = true;
    options.CaFile = Env("HOX_TEST_MQTT_CA");
    {
        TMqttClient client(options);
        std::vector<std::string> received;
        client.SetOnMessage([&](const std::string& topic, const std::string& payload) {
            received.push_back(topic + "|" + payload);
        });
        client.Connect();
        ASSERT_TRUE(StepUntil({&client}, [&] { return client.Connected(); }));
        client.Subscribe("hox-win-tls/#", 1);
        int sent = 0;
        EXPECT_TRUE(StepUntil({&client}, [&] {
            if (sent++ % 20 == 0) {
                client.Publish("hox-win-tls/value", "over TLS", 1, false);
            }
            return !received.empty();
        }));
        EXPECT_EQ(received.at(0), "hox-win-tls/value|over TLS");
        client.Disconnect(2s);
    }

    // Windows keeps its authorities in no directory libmosquitto could read.
    options.CaFile = "";
    try {
        TMqttClient unverifiable(options);
        ADD_FAILURE() << "TLS without ca_file was taken";
    } catch (const EMqttError& e) {
        EXPECT_NE(std::string(e.what()).find("needs ca_file"), std::string::npos) << e.what();
    }

    options.CaFile = Env("HOX_TEST_MQTT_OTHER_CA");
    TMqttClient stranger(options);
    try {
        stranger.Connect();
        StepUntil({&stranger}, [] { return false; });
        ADD_FAILURE() << "a broker whose CA is not trusted was taken";
    } catch (const EMqttError& e) {
        EXPECT_NE(std::string(e.what()).find("TLS"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(stranger.Connected());
}

}  // namespace
}  // namespace hox
