// /api/alerts: answered from the source the service sets, and only then.
#include "webserver/alerts_api.h"

#include <atomic>

#include <gtest/gtest.h>

#include "monitor/monitor_list.h"
#include "webserver/request_handler.h"

namespace hox {
namespace {

// With no source set yet, the handler answers this path with 404.
TEST(AlertsApi, AnswersTheSourcesDocumentOnlyWhenSet) {
    TMonitorList list;
    std::atomic<bool> logging = false;
    TRequestHandler handler(list, "/nonexistent/", "", logging, [](const std::string&) {});
    THttpRequestInfo request;
    request.Document = "/api/alerts";
    THttpResponseInfo before;
    handler.Handle(request, before);
    EXPECT_EQ(before.ResponseNo, 404);

    int asked = 0;
    // The source counts its calls, so the test can check that a matching request asks it exactly
    // once and that other paths never ask it.
    handler.SetAlerts([&asked] {
        ++asked;
        return std::string("{\"active\":[],\"changes\":[]}");
    });
    THttpResponseInfo after;
    handler.Handle(request, after);
    EXPECT_EQ(after.ResponseNo, 200);
    EXPECT_EQ(after.ContentType, "application/json");
    EXPECT_EQ(after.ContentText, "{\"active\":[],\"changes\":[]}");
    EXPECT_EQ(asked, 1);
    // Checked only after a source is set: the alerts path is then reported as quick.
    EXPECT_TRUE(handler.IsQuick(request));

    // The path must match exactly: a trailing slash, a different case or a doubled slash all get
    // 404 without calling the source.
    for (const char* other : {"/api/alerts/", "/api/Alerts", "//api/alerts"}) {
        THttpRequestInfo elsewhere;
        elsewhere.Document = other;
        THttpResponseInfo response;
        handler.Handle(elsewhere, response);
        EXPECT_EQ(response.ResponseNo, 404) << other;
    }
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace hox
