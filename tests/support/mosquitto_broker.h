// A real MQTT broker for tests: Debian's mosquitto on a free port of
// 127.0.0.1 with a configuration of its own in a temporary directory, and a
// subscriber (mosquitto_sub) whose messages the test reads as
// "retained|topic|payload" lines. Header only, POSIX; one thread.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hox::test {

// A port that was free a moment ago: the kernel's pick for a socket bound to
// port 0, closed again for the broker to take.
inline uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

class TMosquittoBroker {
  public:
    // With a user, the broker takes only that login (a password file made
    // with mosquitto_passwd); without, anyone. listenerOptions go into the
    // listener's section ("certfile ...").
    explicit TMosquittoBroker(const std::string& user = "", const std::string& password = "",
                              const std::string& listenerOptions = "")
        : FPort(FreeLoopbackPort()) {
        std::string conf = "listener " + std::to_string(FPort) + " 127.0.0.1\n" + listenerOptions +
                           "persistence false\n"
                           "log_dest stderr\n"
                           "log_type error\nlog_type warning\nlog_type notice\n"
                           "log_type information\n";
        if (user.empty()) {
            conf += "allow_anonymous true\n";
        } else {
            const std::string file = FDir.Dir() + "passwords";
            FDir.Write("passwords", "");
            const TProgramResult made =
                RunProgram({"/usr/bin/mosquitto_passwd", "-b", file, user, password});
            if (made.ExitCode != 0) {
                throw std::runtime_error("mosquitto_passwd failed: " + made.Stderr);
            }
            conf += "allow_anonymous false\npassword_file " + file + "\n";
        }
        FDir.Write("mosquitto.conf", conf);
        Start();
    }
    ~TMosquittoBroker() { Stop(); }

    uint16_t Port() const { return FPort; }

    // Starts the broker and waits until it listens (fixed port: a restart
    // keeps it).
    void Start() {
        FBroker = std::make_unique<TChildProcess>();
        FBroker->Spawn({"/usr/sbin/mosquitto", "-c", FDir.Dir() + "mosquitto.conf"});
        if (!FBroker->WaitForStderr(std::regex("running"), 1, std::chrono::seconds(15))) {
            throw std::runtime_error("mosquitto did not start: " + FBroker->Stderr());
        }
    }
    // Stops the broker (SIGTERM) and waits for its end; its retained
    // messages go with it.
    void Stop() {
        if (FBroker) {
            FBroker->Signal(SIGTERM);
            FBroker->WaitExit(std::chrono::seconds(15));
            FBroker.reset();
        }
    }

  private:
    TempDir FDir;
    uint16_t FPort;
    std::unique_ptr<TChildProcess> FBroker;
};

// mosquitto_sub on the broker, subscribed to every topic ("#"). The broker
// sends what it has retained first, with the retained flag 1; messages
// published later arrive with 0, retained or not.
class TMqttSubscriber {
  public:
    explicit TMqttSubscriber(uint16_t port, const std::vector<std::string>& login = {}) {
        std::vector<std::string> args = {"/usr/bin/mosquitto_sub",
                                         "-h",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(port),
                                         "-t",
                                         "#",
                                         "-F",
                                         "%r|%t|%p",
                                         "-i",
                                         "hox-test-subscriber"};
        args.insert(args.end(), login.begin(), login.end());
        FSub.Spawn(args);
        // Retained messages the broker holds arrive first; a probe of its own
        // says the subscription is in place.
        std::vector<std::string> pub = {
            "/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-t",
            "hox-test/ready",         "-m", "1"};
        pub.insert(pub.end(), login.begin(), login.end());
        // The probe is lost when it comes before the subscription: it goes
        // again until one arrives.
        for (int attempt = 0; attempt < 40; ++attempt) {
            RunProgram(pub);
            if (Wait("0|hox-test/ready|1", 1, std::chrono::milliseconds(500))) {
                return;
            }
        }
        throw std::runtime_error("mosquitto_sub did not subscribe: " + FSub.Stderr());
    }

    // Whether a message "topic|payload" arrives (count times) by the deadline.
    bool WaitFor(const std::string& message, int count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return Wait("[01]|" + message, count, timeout);
    }
    // Whether "topic|payload" arrives as a retained message, the kind a
    // subscriber gets from the broker's store when it subscribes.
    bool WaitForRetained(const std::string& message, int count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return Wait("1|" + message, count, timeout);
    }
    // The payload of the count-th message on topic, or nothing by the deadline.
    std::optional<std::string> Payload(
        const std::string& topic, int count = 1,
        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const std::string escaped =
            std::regex_replace(topic, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        return FSub.WaitForStdout(std::regex("(?:^|\n)[01]\\|" + escaped + "\\|([^\n]*)\n"), count,
                                  timeout);
    }
    // Every line so far.
    std::string Lines() const { return FSub.Stdout(); }

  private:
    // line is "flag|topic|payload"; flag may be the pattern [01].
    bool Wait(const std::string& line, int count, std::chrono::milliseconds timeout) {
        const size_t bar = line.find('|');
        const std::string escaped =
            std::regex_replace(line.substr(bar), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        return FSub
            .WaitForStdout(std::regex("(^|\n)" + line.substr(0, bar) + escaped + "\n"), count,
                           timeout)
            .has_value();
    }

    TChildProcess FSub;
};

}  // namespace hox::test
