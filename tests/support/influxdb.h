// A real InfluxDB 1.x for tests: Debian's influxd on free ports of 127.0.0.1
// with its storage in a temporary directory and one database, "hox", and
// what a measurement holds read back through its query API. Header only,
// POSIX; one thread.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "http/http_client.h"
#include "support/child_process.h"
#include "support/mosquitto_broker.h"
#include "support/temp_dir.h"
#include "support/victoria_metrics.h"

namespace hox::test {

// The constructor starts influxd and creates the database. Members are destroyed in reverse order,
// so FServer goes before FDir.
class TInfluxDb {
  public:
    TInfluxDb() : FPort(FreeLoopbackPort()) {
        const std::string d = FDir.Dir();
        // A second free port goes to the top-level bind-address so that it cannot collide with
        // another instance; HTTP listens on FPort. Reporting, the query and HTTP logs and the
        // internal monitor store are turned off.
        FDir.Write("influxdb.conf",
                   "reporting-disabled = true\nbind-address = \"127.0.0.1:" +
                       std::to_string(FreeLoopbackPort()) + "\"\n[meta]\n  dir = \"" + d +
                       "meta\"\n[data]\n  dir = \"" + d + "data\"\n  wal-dir = \"" + d +
                       "wal\"\n  query-log-enabled = false\n"
                       "[http]\n  bind-address = \"127.0.0.1:" +
                       std::to_string(FPort) +
                       "\"\n  log-enabled = false\n"
                       "[monitor]\n  store-enabled = false\n");
        FServer.Spawn({"/usr/bin/influxd", "-config", d + "influxdb.conf"});
        // Waits up to 30 seconds for one stderr line that matches, and otherwise throws with
        // everything influxd wrote to stderr.
        if (!FServer.WaitForStderr(std::regex("Listening on HTTP"), 1, std::chrono::seconds(30))) {
            throw std::runtime_error("influxd did not start: " + FServer.Stderr());
        }
        THttpPost create;
        create.ContentType = "application/x-www-form-urlencoded";
        // Sent form-encoded to /query; the answer is not checked.
        create.Body = "q=CREATE%20DATABASE%20hox";
        HttpPost(*ParseHttpUrl(Url("/query")), create);
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

    // The samples of the measurement by the tag "index", and each series'
    // tags in tags (when asked for).
    std::map<int32_t, TSeriesSamples> Select(
        const std::string& measurement,
        std::map<int32_t, std::map<std::string, std::string>>* tags = nullptr) {
        // epoch=ms makes each time an integer count of milliseconds rather than a date string.
        const nlohmann::json answer = nlohmann::json::parse(HttpGet(
            "127.0.0.1", FPort, "/query?db=hox&epoch=ms&q=SELECT%20*%20FROM%20" + measurement));
        std::map<int32_t, TSeriesSamples> out;
        // Only the first result and its first series are read; a measurement with no points has no
        // "series" and gives an empty map.
        const nlohmann::json& result = answer["results"][0];
        if (!result.contains("series")) {
            return out;
        }
        const nlohmann::json& series = result["series"][0];
        // Maps column names to positions: for columns ["time","index","value"], index maps to 1.
        std::map<std::string, size_t> column;
        for (size_t i = 0; i < series["columns"].size(); ++i) {
            column[series["columns"][i].get<std::string>()] = i;
        }
        for (const nlohmann::json& row : series["values"]) {
            const int32_t index = std::stoi(row[column.at("index")].get<std::string>());
            out[index].emplace_back(row[column.at("time")].get<int64_t>(),
                                    row[column.at("value")].get<double>());
            if (tags != nullptr) {
                for (const auto& [name, at] : column) {
                    // Every other column that holds a string counts as a tag, "index" included;
                    // numeric fields are skipped.
                    if (name != "time" && name != "value" && row[at].is_string()) {
                        (*tags)[index][name] = row[at].get<std::string>();
                    }
                }
            }
        }
        // Each series is sorted with the element type's own ordering.
        for (auto& [index, samples] : out) {
            std::sort(samples.begin(), samples.end());
        }
        return out;
    }

  private:
    TempDir FDir;
    uint16_t FPort;
    TChildProcess FServer;
};

}  // namespace hox::test
