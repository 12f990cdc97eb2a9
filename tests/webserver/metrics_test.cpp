// /metrics: the text a Prometheus server reads, from a monitor list and
// counters built in the test, and the route in the request handler.

#include "webserver/metrics.h"

#include <gtest/gtest.h>

#include <atomic>

#include "monitor/monitor_list.h"
#include "support/monitors.h"
#include "webserver/request_handler.h"

namespace hox {
namespace {

using test::AddMonitor;

// Wrapping the line in newlines makes only a whole line match, not a prefix of a longer one;
// callers prepend "\n" so the first line can match, and the last line matches only because the
// text ends in a newline, which the test checks.
bool Holds(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

// Two monitors share index 12 and one, index 99, is never noted as having a value, so the value
// lines also test which monitor of an index is shown and which are left out.
TEST(Metrics, ListsTheMonitorsWithAValueAndTheCounters) {
    TMonitorList list;
    // A factor of 0.1 on the raw value 655 gives the 65.5 expected below.
    AddMonitor(list, 12, "Kesseltemperatur", TUnit::Degree, 0.1, 655);
    AddMonitor(list, 7, "Saugzug \"A\"\\B\nC", TUnit::Speed, 1, 1450);
    AddMonitor(list, 4, "Pumpe", TUnit::Pump, 1, 1);
    AddMonitor(list, 12, "Zweiter mit 12", TUnit::Percent, 1, 1);
    AddMonitor(list, 99, "noch ohne Wert", TUnit::Percent, 1, 0);
    TServiceMetrics metrics;
    // Only the indexes noted here get a value line, so index 99 stays out even though it is in the
    // list.
    metrics.NoteValues({12, 7, 4});
    metrics.CountPoll(true);
    metrics.CountPoll(true);
    metrics.CountPoll(false);
    metrics.CountDayFileWrite(true);
    metrics.CountDayFileWrite(false);
    metrics.CountGraph();
    // 200 twice, 404 and 503 fill the 2xx, 4xx and 5xx classes with 2, 1 and 1; 0 and 600 must not
    // land in 1xx, which stays at 0.
    for (int status : {200, 200, 404, 503, 0, 600}) {
        metrics.CountHttpAnswer(status);
    }
    // The leading newline lets Holds match the first line of the output as well.
    const std::string text = "\n" + metrics.Text(list);

    EXPECT_TRUE(Holds(text,
                      "hoxmon_monitor_value{index=\"12\",name=\"Kesseltemperatur\","
                      "unit=\"\u00B0C\"} 65.5"))
        << text;
    EXPECT_TRUE(Holds(text,
                      "hoxmon_monitor_value{index=\"7\",name=\"Saugzug \\\"A\\\"\\\\B\\nC\","
                      "unit=\"U/Min\"} 1450"))
        << text;
    EXPECT_TRUE(Holds(text, "hoxmon_monitor_value{index=\"4\",name=\"Pumpe\",unit=\"\"} 1"));
    // The first monitor of an index only, and none without a value.
    EXPECT_EQ(text.find("Zweiter"), std::string::npos);
    EXPECT_EQ(text.find("index=\"99\""), std::string::npos);

    for (const char* line :
         {"hoxmon_polls_total{result=\"ok\"} 2", "hoxmon_polls_total{result=\"failed\"} 1",
          "hoxmon_http_requests_total{code=\"2xx\"} 2",
          "hoxmon_http_requests_total{code=\"4xx\"} 1",
          "hoxmon_http_requests_total{code=\"5xx\"} 1",
          "hoxmon_http_requests_total{code=\"1xx\"} 0", "hoxmon_day_file_writes_total 1",
          "hoxmon_day_file_write_failures_total 1", "hoxmon_graphs_drawn_total 1",
          "# TYPE hoxmon_polls_total counter", "# TYPE hoxmon_monitor_value gauge"}) {
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
    }
    // After two good polls the time of the last good poll must not be written as 0.
    EXPECT_EQ(text.find("hoxmon_last_good_poll_timestamp_seconds 0\n"), std::string::npos);
    // Only the leading digit of the start time is checked, since the test cannot know the exact
    // second.
    EXPECT_NE(text.find("\nprocess_start_time_seconds 1"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');

    // Forgetting the noted indexes removes every value line while the monitors themselves stay in
    // the list.
    metrics.ForgetValues();
    EXPECT_EQ(metrics.Text(list).find("hoxmon_monitor_value{"), std::string::npos);
}

// Forwarding lines come only from a source function; the two targets show that zero counts are
// still written and each failure kind gets its own label.
TEST(Metrics, ShowEachForwardingTargetWhileItHasASource) {
    TMonitorList list;
    TServiceMetrics metrics;
    EXPECT_EQ(metrics.Text(list).find("hoxmon_forward"), std::string::npos);
    metrics.SetForwardSource([] {
        return std::vector<TForwardMetrics>{
            {"http://a:8428/api/v1/write", 1200, 30, 1797224448.5, {{"network", 2}, {"server", 0}}},
            {"https://b/write", 0, 7, 0, {{"network", 0}, {"server", 5}}}};
    });
    const std::string text = "\n" + metrics.Text(list);
    for (const char* line :
         {"# TYPE hoxmon_forward_samples_sent_total counter",
          "hoxmon_forward_samples_sent_total{target=\"http://a:8428/api/v1/write\"} 1200",
          "hoxmon_forward_samples_sent_total{target=\"https://b/write\"} 0",
          "# TYPE hoxmon_forward_samples_waiting gauge",
          "hoxmon_forward_samples_waiting{target=\"http://a:8428/api/v1/write\"} 30",
          "hoxmon_forward_last_acknowledged_sample_timestamp_seconds{target=\"http://a:8428/api/"
          "v1/write\"} 1797224448.5",
          "hoxmon_forward_failures_total{target=\"http://a:8428/api/v1/write\",kind=\"network\"} 2",
          "hoxmon_forward_failures_total{target=\"https://b/write\",kind=\"server\"} 5"}) {
        EXPECT_TRUE(Holds(text, line)) << line << "\n" << text;
    }
    // An empty function removes the source, and with it every forwarding line.
    metrics.SetForwardSource({});
    EXPECT_EQ(metrics.Text(list).find("hoxmon_forward"), std::string::npos);
}

// Without a metrics object the handler has no /metrics route, so the request falls through to a
// file lookup under a directory that does not exist.
TEST(Metrics, TheHandlerAnswersThemOnlyWhenTheyAreSet) {
    TMonitorList list;
    std::atomic<bool> logging = false;
    TRequestHandler handler(list, "/nonexistent/", "", logging, [](const std::string&) {});
    THttpRequestInfo request;
    request.Document = "/metrics";
    THttpResponseInfo before;
    handler.Handle(request, before);
    EXPECT_EQ(before.ResponseNo, 404);

    TServiceMetrics metrics;
    // The handler answers later requests from this object, so it must stay alive as long as the
    // handler handles requests.
    handler.SetMetrics(&metrics);
    THttpResponseInfo after;
    handler.Handle(request, after);
    EXPECT_EQ(after.ResponseNo, 200);
    EXPECT_EQ(after.ContentType, "text/plain; version=0.0.4");
    EXPECT_EQ(after.CharSet, "utf-8");
    EXPECT_NE(after.ContentText.find("# TYPE hoxmon_polls_total counter"), std::string::npos);
    // The metrics answer is one the handler reports as quick.
    EXPECT_TRUE(handler.IsQuick(request));
}

// A scraper asks for exactly "/metrics"; any other spelling of the path is a
// document under "www" like any other.
TEST(Metrics, OnlyTheDocumentAsSentAnswersThem) {
    TMonitorList list;
    std::atomic<bool> logging = false;
    TRequestHandler handler(list, "/nonexistent/", "", logging, [](const std::string&) {});
    TServiceMetrics metrics;
    handler.SetMetrics(&metrics);
    // None of these is rewritten to "/metrics", so each one looks for a file and gets 404 with an
    // empty body.
    for (const char* document : {"//metrics", "/metrics/", "/Metrics"}) {
        THttpRequestInfo request;
        request.Document = document;
        THttpResponseInfo response;
        handler.Handle(request, response);
        EXPECT_EQ(response.ResponseNo, 404) << document;
        EXPECT_EQ(response.ContentText, "") << document;
    }
}

}  // namespace
}  // namespace hox
