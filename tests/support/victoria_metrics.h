// A real time-series database for tests: Debian's victoria-metrics on a free
// port of 127.0.0.1 with its storage in a temporary directory, and what it
// holds of a metric read back through its export API. Deduplication is on
// (one sample per series and millisecond), as the forwarding's README asks.
// Header only, POSIX; one thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/temp_dir.h"

namespace hox::test {

// The samples of one series: unix milliseconds and values, oldest first.
using TSeriesSamples = std::vector<std::pair<int64_t, double>>;

class TVictoriaMetrics {
  public:
    // extra: further flags ("-httpAuth.username=u", "-tls", ...).
    explicit TVictoriaMetrics(std::vector<std::string> extra = {})
        : FPort(FreeLoopbackPort()), FExtra(std::move(extra)) {
        Start();
    }
    ~TVictoriaMetrics() { Stop(); }

    uint16_t Port() const { return FPort; }
    std::string Url(const std::string& path, bool tls = false) const {
        return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(FPort) + path;
    }

    // Starts the database on its port (a restart keeps it and the storage)
    // and waits until it listens.
    void Start() {
        std::vector<std::string> args = {"/usr/bin/victoria-metrics",
                                         "-storageDataPath=" + FDir.Dir() + "data",
                                         "-httpListenAddr=127.0.0.1:" + std::to_string(FPort),
                                         "-retentionPeriod=100y",
                                         "-dedup.minScrapeInterval=1ms",
                                         "-search.latencyOffset=0s",
                                         "-search.disableCache",
                                         "-loggerLevel=INFO"};
        args.insert(args.end(), FExtra.begin(), FExtra.end());
        FServer = std::make_unique<TChildProcess>();
        FServer->Spawn(args);
        if (!FServer->WaitForStderr(std::regex("http server at"), 1, std::chrono::seconds(30))) {
            throw std::runtime_error("victoria-metrics did not start: " + FServer->Stderr());
        }
        // The line comes just before it listens.
        for (int attempt = 0; attempt < 200 && !Listens(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    void Stop() {
        if (FServer) {
            FServer->Signal(SIGTERM);
            FServer->WaitExit(std::chrono::seconds(30));
            FServer.reset();
        }
    }

    // The series of metric by the value of their label "index", each with
    // its other labels in labels (when asked for). Recent samples are
    // flushed to the searchable storage first. Plain HTTP without login.
    std::map<int32_t, TSeriesSamples> Export(
        const std::string& metric = "hoxmon_monitor_value",
        std::map<int32_t, std::map<std::string, std::string>>* labels = nullptr) {
        HttpGet("127.0.0.1", FPort, "/internal/force_flush");
        const std::string body =
            HttpGet("127.0.0.1", FPort, "/api/v1/export?match%5B%5D=" + metric);
        std::map<int32_t, TSeriesSamples> out;
        size_t from = 0;
        while (from < body.size()) {
            size_t end = body.find('\n', from);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::string line = body.substr(from, end - from);
            from = end + 1;
            if (line.empty()) {
                continue;
            }
            const nlohmann::json series = nlohmann::json::parse(line);
            const int32_t index = std::stoi(series["metric"]["index"].get<std::string>());
            TSeriesSamples& samples = out[index];
            for (size_t i = 0; i < series["values"].size(); ++i) {
                samples.emplace_back(series["timestamps"][i].get<int64_t>(),
                                     series["values"][i].get<double>());
            }
            std::sort(samples.begin(), samples.end());
            if (labels != nullptr) {
                for (const auto& [name, value] : series["metric"].items()) {
                    (*labels)[index][name] = value.get<std::string>();
                }
            }
        }
        return out;
    }

    // Waits until Export holds count samples in all; the last export.
    std::map<int32_t, TSeriesSamples> WaitForSamples(
        size_t count, std::chrono::seconds timeout = std::chrono::seconds(30),
        const std::string& metric = "hoxmon_monitor_value") {
        const auto until = std::chrono::steady_clock::now() + timeout;
        std::map<int32_t, TSeriesSamples> got;
        for (;;) {
            got = Export(metric);
            size_t n = 0;
            for (const auto& [index, samples] : got) {
                n += samples.size();
            }
            if (n >= count || std::chrono::steady_clock::now() > until) {
                return got;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::string Log() const { return FServer ? FServer->Stderr() : std::string(); }

  private:
    bool Listens() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(FPort);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    TempDir FDir;
    uint16_t FPort;
    std::vector<std::string> FExtra;
    std::unique_ptr<TChildProcess> FServer;
};

}  // namespace hox::test
