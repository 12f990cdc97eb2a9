/*
 * Builds the text that GET /metrics answers: each monitor that has received a value, then the
 * service's counters, the forwarding targets' figures and the process's memory and start time. The
 * Count and Note methods may be called from any thread; plain counters are atomics, while the set
 * of valued monitors and the forwarding source sit behind FMu. Text reads everything at the moment
 * of the request, each counter with its own load.
 */
#include "webserver/metrics.h"

#include <chrono>
#include <cmath>

#include "formats/json.h"
#include "monitor/monitor_list.h"
#include "os/process_stats.h"

namespace hox {

namespace {

double UnixSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// A sample value as the format's readers parse it.
std::string Number(double value) {
    // NaN and the infinities are spelled as the Prometheus text format writes them, which a JSON
    // number cannot.
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "+Inf" : "-Inf";
    }
    // Adding 0.0 turns -0.0 into 0.0, so a zero never prints with a sign.
    return JsonNumber(value + 0.0);
}

// Every family begins with its HELP line and then its TYPE line.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, const std::string& name, double value) {
    out += name;
    out += ' ';
    out += Number(value);
    out += '\n';
}

}  // namespace

std::string UnitLabel(TUnit unit) {
    return unit == TUnit::Degree ? "\u00B0C" : UnitText(unit);
}

void TServiceMetrics::SetForwardSource(std::function<std::vector<TForwardMetrics>()> source) {
    std::lock_guard<std::mutex> lock(FMu);
    FForwardSource = std::move(source);
}

TServiceMetrics::TServiceMetrics() : FStartTime(UnixSeconds()) {}

void TServiceMetrics::CountPoll(bool ok) {
    if (ok) {
        ++FPollsOk;
        // Only a good poll moves the time; a failed one leaves the last good time as it was.
        FLastGoodPoll = UnixSeconds();
    } else {
        ++FPollsFailed;
    }
}

void TServiceMetrics::CountHttpAnswer(int status) {
    // Integer division gives the class: 404 counts as 4xx at index 3; a status below 100 or from
    // 600 up is not counted.
    const int group = status / 100;
    if (group >= 1 && group <= 5) {
        ++FHttpByClass[static_cast<size_t>(group - 1)];
    }
}

void TServiceMetrics::CountDayFileWrite(bool ok) {
    ++(ok ? FDayFileWrites : FDayFileFailures);
}

void TServiceMetrics::CountGraph() {
    ++FGraphs;
}

void TServiceMetrics::NoteIndexProgress(uint64_t done, uint64_t total) {
    FIndexesDone = done;
    FIndexesTotal = total;
}

void TServiceMetrics::NoteValues(const std::vector<int32_t>& indexes) {
    std::lock_guard<std::mutex> lock(FMu);
    FValued.insert(indexes.begin(), indexes.end());
}

void TServiceMetrics::ForgetValues() {
    std::lock_guard<std::mutex> lock(FMu);
    FValued.clear();
}

std::string TServiceMetrics::Text(const TMonitorList& monitors) const {
    std::string out;
    // The reserve is an estimate: 4096 bytes for the health families and 96 per monitor line; a
    // longer text only grows the string.
    out.reserve(4096 + static_cast<size_t>(monitors.Count()) * 96);
    Family(out, "hoxmon_monitor_value", "gauge",
           "The real value (value times factor) of a monitor, as of the last poll.");
    {
        // Several monitors may share an index; only the first in list order gives a sample, so
        // each index yields one line.
        std::set<int32_t> done;  // values go to the first monitor of an index
        // The lock is held only in this block: ForwardText locks FMu itself, and locking a
        // std::mutex the thread already holds is undefined behaviour, so the block must close
        // before that call.
        std::lock_guard<std::mutex> lock(FMu);
        for (int i = 0; i < monitors.Count(); ++i) {
            const TMonitor& m = *monitors.Items(i);
            if (!FValued.contains(m.MIndex()) || !done.insert(m.MIndex()).second) {
                continue;
            }
            Sample(out,
                   "hoxmon_monitor_value{index=\"" + std::to_string(m.MIndex()) + "\",name=\"" +
                       PrometheusLabel(m.Name()) + "\",unit=\"" +
                       PrometheusLabel(UnitLabel(m.Unit())) + "\"}",
                   m.Value() * m.Factor());
        }
    }
    Family(out, "hoxmon_polls_total", "counter", "Polls of the data service by their outcome.");
    // Counters are read with single atomic loads outside the lock; each line shows its counter at
    // the moment it is written.
    Sample(out, "hoxmon_polls_total{result=\"ok\"}", static_cast<double>(FPollsOk.load()));
    Sample(out, "hoxmon_polls_total{result=\"failed\"}", static_cast<double>(FPollsFailed.load()));
    Family(out, "hoxmon_last_good_poll_timestamp_seconds", "gauge",
           "When a poll last delivered values, in seconds since 1970; 0 before the first.");
    Sample(out, "hoxmon_last_good_poll_timestamp_seconds", FLastGoodPoll.load());
    Family(out, "hoxmon_http_requests_total", "counter",
           "HTTP requests answered, by status class.");
    for (size_t i = 0; i < FHttpByClass.size(); ++i) {
        Sample(out, "hoxmon_http_requests_total{code=\"" + std::to_string(i + 1) + "xx\"}",
               static_cast<double>(FHttpByClass[i].load()));
    }
    Family(out, "hoxmon_day_file_writes_total", "counter",
           "Saves of the day files after a poll that succeeded.");
    Sample(out, "hoxmon_day_file_writes_total", static_cast<double>(FDayFileWrites.load()));
    Family(out, "hoxmon_day_file_write_failures_total", "counter",
           "Saves of the day files after a poll that failed.");
    Sample(out, "hoxmon_day_file_write_failures_total",
           static_cast<double>(FDayFileFailures.load()));
    Family(out, "hoxmon_graphs_drawn_total", "counter", "Graph pictures drawn.");
    Sample(out, "hoxmon_graphs_drawn_total", static_cast<double>(FGraphs.load()));
    Family(out, "hoxmon_summaries_done", "gauge",
           "Month indexes of the day files built by the current or last background scan.");
    Sample(out, "hoxmon_summaries_done", static_cast<double>(FIndexesDone.load()));
    Family(out, "hoxmon_summaries_needed", "gauge",
           "Month indexes of the day files that the current or last background scan found "
           "missing or stale.");
    Sample(out, "hoxmon_summaries_needed", static_cast<double>(FIndexesTotal.load()));
    ForwardText(out);
    Family(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    Sample(out, "process_resident_memory_bytes", static_cast<double>(ResidentMemoryBytes()));
    Family(out, "process_start_time_seconds", "gauge",
           "Start time of the process since unix epoch in seconds.");
    Sample(out, "process_start_time_seconds", FStartTime);
    return out;
}

void TServiceMetrics::ForwardText(std::string& out) const {
    std::vector<TForwardMetrics> targets;
    {
        std::lock_guard<std::mutex> lock(FMu);
        // The source is called while FMu is held, so SetForwardSource waits until the call has
        // returned and never swaps the function out during it.
        if (FForwardSource) {
            targets = FForwardSource();
        }
    }
    // With no source or no targets the forwarding families are left out altogether, HELP and TYPE
    // lines included.
    if (targets.empty()) {
        return;
    }
    auto label = [](const TForwardMetrics& t) {
        // The label is left open so that the failures' lines can add their kind before the closing
        // brace.
        return "{target=\"" + PrometheusLabel(t.Target) + "\"";
    };
    Family(out, "hoxmon_forward_samples_sent_total", "counter",
           "Samples a forwarding target acknowledged (or refused and set aside).");
    for (const TForwardMetrics& t : targets) {
        Sample(out, "hoxmon_forward_samples_sent_total" + label(t) + "}",
               static_cast<double>(t.Sent));
    }
    Family(out, "hoxmon_forward_samples_waiting", "gauge",
           "Samples in the day files not yet acknowledged by a forwarding target.");
    for (const TForwardMetrics& t : targets) {
        Sample(out, "hoxmon_forward_samples_waiting" + label(t) + "}",
               static_cast<double>(t.Waiting));
    }
    Family(out, "hoxmon_forward_last_acknowledged_sample_timestamp_seconds", "gauge",
           "Time of the newest sample a forwarding target acknowledged; 0 before the first.");
    for (const TForwardMetrics& t : targets) {
        Sample(out, "hoxmon_forward_last_acknowledged_sample_timestamp_seconds" + label(t) + "}",
               t.LastAcknowledged);
    }
    Family(out, "hoxmon_forward_failures_total", "counter",
           "Failed sends to a forwarding target by kind: network, server (5xx, 429), "
           "refused (401, 403, 404; retried), rejected (other 4xx; set aside).");
    for (const TForwardMetrics& t : targets) {
        for (const auto& [kind, count] : t.Failures) {
            Sample(out, "hoxmon_forward_failures_total" + label(t) + ",kind=\"" + kind + "\"}",
                   static_cast<double>(count));
        }
    }
}

void AnswerMetrics(const TServiceMetrics& metrics, const TMonitorList& monitors,
                   THttpResponseInfo& response) {
    // The version in the content type names the text format version that scrapers parse.
    response.SetResponseNo(200);
    response.ContentType = "text/plain; version=0.0.4";
    response.CharSet = "utf-8";
    response.ContentText = metrics.Text(monitors);
}

std::string PrometheusLabel(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Only the three escapes the format needs are written; every other byte passes unchanged, so
    // a"b becomes a\"b.
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace hox
