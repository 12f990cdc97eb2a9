// GET /metrics: the monitors' values and the service's health in the
// Prometheus text format (0.0.4). TServiceMetrics holds the counters; the
// service owns it for the process's life, any thread counts and reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/http_protocol.h"

namespace hox {

class TMonitorList;

class TServiceMetrics {
  public:
    // The process's start: now.
    TServiceMetrics();
    TServiceMetrics(const TServiceMetrics&) = delete;
    TServiceMetrics& operator=(const TServiceMetrics&) = delete;

    // A poll that delivered values stamps the time of the last good poll.
    void CountPoll(bool ok);
    void CountHttpAnswer(int status);
    void CountDayFileWrite(bool ok);
    void CountGraph();
    // The day index builder's progress: months built of those its scan found
    // without a valid index.
    void NoteIndexProgress(uint64_t done, uint64_t total);

    // The monitors that have received a value since the monitor list was
    // loaded; ForgetValues starts afresh with a new list.
    void NoteValues(const std::vector<int32_t>& indexes);
    void ForgetValues();

    // The whole answer text; monitors that have a value, then the health.
    std::string Text(const TMonitorList& monitors) const;

  private:
    const double FStartTime;  // seconds since 1970
    std::atomic<uint64_t> FPollsOk = 0;
    std::atomic<uint64_t> FPollsFailed = 0;
    std::atomic<double> FLastGoodPoll = 0;                // seconds since 1970; 0: none yet
    std::array<std::atomic<uint64_t>, 5> FHttpByClass{};  // 1xx .. 5xx
    std::atomic<uint64_t> FDayFileWrites = 0;
    std::atomic<uint64_t> FDayFileFailures = 0;
    std::atomic<uint64_t> FGraphs = 0;
    std::atomic<uint64_t> FIndexesDone = 0;
    std::atomic<uint64_t> FIndexesTotal = 0;
    mutable std::mutex FMu;
    std::set<int32_t> FValued;  // guarded by FMu
};

// The document the metrics answer, exactly as a scraper sends it.
inline constexpr const char* kMetricsPath = "/metrics";

// Answers a GET of /metrics.
void AnswerMetrics(const TServiceMetrics& metrics, const TMonitorList& monitors,
                   THttpResponseInfo& response);

// A label value with the format's escapes: backslash, double quote, line feed.
std::string PrometheusLabel(std::string_view text);

}  // namespace hox
