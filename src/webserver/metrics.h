// GET /metrics: the monitors' values and the service's health in the
// Prometheus text format (0.0.4). TServiceMetrics holds the counters; the
// service owns it for the process's life, any thread counts and reads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "http/http_protocol.h"

namespace hox {

class TMonitorList;
enum class TUnit : uint8_t;

// One forwarding target as /metrics shows it.
struct TForwardMetrics {
    std::string Target;
    uint64_t Sent = 0;
    uint64_t Waiting = 0;
    double LastAcknowledged = 0.0;                           // seconds since 1970; 0: none yet
    std::vector<std::pair<std::string, uint64_t>> Failures;  // kind, count
};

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

    // Where the forwarding targets' figures come from; called on request
    // threads until it is replaced. An empty function: no targets.
    void SetForwardSource(std::function<std::vector<TForwardMetrics>()> source);

    // The whole answer text; monitors that have a value, then the health.
    std::string Text(const TMonitorList& monitors) const;

  private:
    void ForwardText(std::string& out) const;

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
    std::set<int32_t> FValued;                                     // guarded by FMu
    std::function<std::vector<TForwardMetrics>()> FForwardSource;  // guarded by FMu
};

// The document the metrics answer, exactly as a scraper sends it.
inline constexpr const char* kMetricsPath = "/metrics";

// Answers a GET of /metrics.
void AnswerMetrics(const TServiceMetrics& metrics, const TMonitorList& monitors,
                   THttpResponseInfo& response);

// The unit label of a monitor's series: the pages' text, but degrees are
// Celsius.
std::string UnitLabel(TUnit unit);

// A label value with the format's escapes: backslash, double quote, line feed.
std::string PrometheusLabel(std::string_view text);

}  // namespace hox
