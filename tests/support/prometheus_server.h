// A real Prometheus for tests: Debian's prometheus on a free port of
// 127.0.0.1 with its storage in a temporary directory, taking remote writes
// (--web.enable-remote-write-receiver) with an out-of-order window of 30
// days, and the raw samples of a metric read back through its query API.
// Header only, POSIX; one thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>

#include "http/http_client.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/temp_dir.h"
#include "support/victoria_metrics.h"

namespace hox::test {

class TPrometheusServer {
  public:
    TPrometheusServer() : FPort(FreeLoopbackPort()) {
        FDir.Write("prometheus.yml", "storage:\n  tsdb:\n    out_of_order_time_window: 30d\n");
        FServer.Spawn({"/usr/bin/prometheus", "--config.file=" + FDir.Dir() + "prometheus.yml",
                       "--storage.tsdb.path=" + FDir.Dir() + "data",
                       "--web.listen-address=127.0.0.1:" + std::to_string(FPort),
                       "--web.enable-remote-write-receiver"});
        if (!FServer.WaitForStderr(std::regex("Server is ready to receive web requests"), 1,
                                   std::chrono::seconds(60))) {
            throw std::runtime_error("prometheus did not start: " + FServer.Stderr());
        }
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

    // The samples of metric over the last days by the label "index".
    std::map<int32_t, TSeriesSamples> Select(const std::string& metric, int days) {
        const nlohmann::json answer = nlohmann::json::parse(
            HttpGet("127.0.0.1", FPort,
                    "/api/v1/query?query=" + metric + "%5B" + std::to_string(days) + "d%5D"));
        std::map<int32_t, TSeriesSamples> out;
        for (const nlohmann::json& series : answer["data"]["result"]) {
            const int32_t index = std::stoi(series["metric"]["index"].get<std::string>());
            for (const nlohmann::json& v : series["values"]) {
                out[index].emplace_back(std::llround(v[0].get<double>() * 1000),
                                        std::stod(v[1].get<std::string>()));
            }
        }
        return out;
    }

    std::string Log() const { return FServer.Stderr(); }

  private:
    TempDir FDir;
    uint16_t FPort;
    TChildProcess FServer;
};

}  // namespace hox::test
