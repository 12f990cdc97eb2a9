// The memory budget of answers: pictures, large pages and PHP output wait for
// their share, and a request whose share does not come free in time gets 503
// with Retry-After, over a real server on 127.0.0.1.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/http_server.h"
#include "monitor/monitor_list.h"
#include "os/file.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"
#include "webserver/graph_requests.h"
#include "webserver/request_handler.h"

namespace hox {
namespace {

constexpr uint64_t kBudget = 16 << 20;

class MemoryBudgetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FTemp.Write("www/small.html", "<p>klein</p>");
        FTemp.Write("www/large.html", std::string(2 << 20, 'x'));
        FHandler = std::make_unique<TRequestHandler>(
            FMonitors, FTemp.Dir(), "", FLoggingRuns,
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(FMu);
                FLog.push_back(line);
            },
            kBudget);
        FServer.SetPort(0);
        FServer.SetHandler([this](const THttpRequestInfo& request, THttpResponseInfo& response) {
            FHandler->Handle(request, response);
        });
        FServer.Start();
    }
    void TearDown() override { FServer.Stop(); }

    test::TestResponse Get(const std::string& target) {
        test::TestSocket socket("127.0.0.1", FServer.Port());
        EXPECT_TRUE(socket.Send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::optional<test::TestResponse> answer = socket.ReadResponse();
        EXPECT_TRUE(answer);
        return answer.value_or(test::TestResponse{});
    }

    test::TempDir FTemp;
    TMonitorList FMonitors;
    std::atomic<bool> FLoggingRuns = true;
    std::mutex FMu;
    std::vector<std::string> FLog;
    std::unique_ptr<TRequestHandler> FHandler;
    THttpServer FServer;
};

TEST_F(MemoryBudgetTest, AnswersThatFindNoShareAre503WithRetryAfter) {
    const std::string graph =
        "/graph.hox?Width=400&Height=300&Monitor=1&BackColor=clWhite&GraphColor=clRed&Max=100"
        "&PicType=png";
    // Another answer holds the whole budget.
    THttpResponseInfo other;
    ASSERT_TRUE(FHandler->TakeMemory(kBudget, other));
    for (const char* target : {graph.c_str(), "/large.html"}) {
        SCOPED_TRACE(target);
        const test::TestResponse busy = Get(target);
        EXPECT_EQ(busy.status, 503);
        EXPECT_EQ(busy.Header("retry-after"), "5");
    }
    EXPECT_EQ(Get("/small.html").status, 200) << "small pages take no share";
    {
        std::lock_guard<std::mutex> lock(FMu);
        ASSERT_EQ(FLog.size(), 1u) << "one line per kind in ten seconds";
        EXPECT_NE(FLog[0].find("answered 503"), std::string::npos) << FLog[0];
    }

    other.Hold.reset();
    EXPECT_EQ(Get(graph).status, 200);
    EXPECT_EQ(Get("/large.html").status, 200);
}

TEST_F(MemoryBudgetTest, PicturesTakeWhatTheyHold) {
    // An 8192x8192 picture: 192 MiB of bitmap, and as much again as BMP.
    const uint64_t pixels = 8192ull * 8192;
    EXPECT_GE(GraphMemory(8192, 8192, ptPng), pixels * 3);
    EXPECT_GE(GraphMemory(8192, 8192, ptBmp), pixels * 6);
    // The largest PNG fits the budget of a machine with 1 GB or more.
    EXPECT_LE(GraphMemory(8192, 8192, ptPng), 256ull << 20);
    EXPECT_LT(GraphMemory(1, 1, ptJpeg), 8ull << 20);
}

}  // namespace
}  // namespace hox
