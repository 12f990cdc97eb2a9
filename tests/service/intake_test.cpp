// The web server thread's data poll and value intake against a local data
// service: values applied and logged, and a delivery that comes after the web
// server thread ended is dropped.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "http/http_server.h"
#include "logging/day_file.h"
#include "monitor/monitor_list.h"
#include "os/thread.h"
#include "service/service_worker.h"
#include "support/dispatcher_env.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDocument = R"({"Data":[{"Index":1,"Wert":655},{"Index":42,"Wert":5}]})";

class IntakeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TSettings settings;  // port 0: any free port
        settings.SaveToFile(FDir + "settings.dat");
        TMonitorList monitors;
        for (auto [index, factor] : {std::pair{1, 0.1}, std::pair{2, 1.0}}) {
            auto m = std::make_unique<TMonitor>();
            m->SetMIndex(index);
            m->SetFactor(factor);
            monitors.Add(std::move(m));
        }
        monitors.SaveToJsonFile(FDir + "monitorlist.json");

        FService.SetPort(0);
        FService.SetHandler([this](const THttpRequestInfo&, THttpResponseInfo& response) {
            std::lock_guard<std::mutex> lock(FMu);
            ++FPolls;
            FChanged.notify_all();
            const bool bad = FPolls <= FBadPolls;
            response.ContentText = bad ? FBadDocument : kDocument;
            response.SetResponseNo(bad ? FBadStatus : 200);
        });
        FService.Start();
    }
    void TearDown() override { FService.Stop(); }

    bool WaitForPoll() {
        std::unique_lock<std::mutex> lock(FMu);
        return FChanged.wait_for(lock, 30s, [this] { return FPolls > 0; });
    }

    std::vector<double> Logged(int32_t index) const {
        TDayLog list;
        list.LoadFromFile(DayFileName(FDir, index, Now()), true);
        std::vector<double> values;
        for (const TLogSample& s : list)
            values.push_back(s.Value());
        return values;
    }

    // Collects the worker's web log, which arrives on the main thread.
    void CollectLog(TServiceWorker& web) {
        web.SetOnWebLog([this](TServiceWorker*, const std::string& line) {
            std::lock_guard<std::mutex> lock(FLogMu);
            FLog.push_back(line);
            FLogChanged.notify_all();
        });
    }
    // The lines of the log that hold part.
    long LogCount(const std::string& part) {
        std::lock_guard<std::mutex> lock(FLogMu);
        return CountLocked(part);
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(FLogMu);
        FLog.clear();
    }
    bool WaitForLog(const std::string& part) {
        std::unique_lock<std::mutex> lock(FLogMu);
        return FLogChanged.wait_for(lock, 20s, [&] { return CountLocked(part) > 0; });
    }

    test::TempDir FTemp;
    std::string FDir = FTemp.Dir();
    THttpServer FService;
    std::mutex FMu;
    std::condition_variable FChanged;
    int FPolls = 0;
    // The first FBadPolls answers are FBadDocument.
    int FBadPolls = 0;
    std::string FBadDocument;
    int FBadStatus = 200;

  private:
    long CountLocked(const std::string& part) const {
        return std::count_if(FLog.begin(), FLog.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    std::mutex FLogMu;
    std::condition_variable FLogChanged;
    std::vector<std::string> FLog;  // guarded by FLogMu
};

TEST_F(IntakeTest, AppliesAndLogsEveryPoll) {
    TServiceWorker web(true, FDir);
    web.SetDataService("127.0.0.1", FService.Port());
    web.SetPollInterval(200ms);
    web.Start();
    ASSERT_TRUE(WaitForPoll());
    // The delivery is applied on the main thread; a hand-over queued behind
    // it runs once it is done.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Logged(1).empty() && std::chrono::steady_clock::now() < deadline)
        MainThread().Synchronize([] {});
    // The first day file may be seen while the delivery still writes the
    // others: one more hand-over waits for its end.
    MainThread().Synchronize([] {});

    EXPECT_EQ(web.MonitorList().MonitorByIndex(1)->Value(), 655);
    const std::vector<double> first = Logged(1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], 655 * 0.1);
    const std::vector<double> second = Logged(2);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0], 0);  // no pair: its old value is logged
    EXPECT_FALSE(std::filesystem::exists(DayFileName(FDir, 42, Now())));
    web.Terminate();
    EXPECT_TRUE(web.WaitFor(10s));
}

TEST_F(IntakeTest, AnAnswerThatIsNoDocumentSetsAndLogsNothing) {
    // Monitor 1 starts at 0: a sample written for a bad answer would carry it.
    for (const char* bad :
         {R"({"Data":[{"Index":1,"Wert":)", R"({"Data":[{"Index":1,"Wert":NaN}]})",
          R"({"Data":[{"Index":1,"Wert":1e999}]})", R"({"Daten":[]})", "<html>busy</html>", ""}) {
        std::filesystem::remove_all(FDir + "Log");
        {
            std::lock_guard<std::mutex> lock(FMu);
            FPolls = 0;
            FBadPolls = 3;
            FBadDocument = bad;
        }
        TServiceWorker web(true, FDir);
        web.SetDataService("127.0.0.1", FService.Port());
        web.SetPollInterval(100ms);
        web.Start();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (Logged(1).empty() && std::chrono::steady_clock::now() < deadline)
            MainThread().Synchronize([] {});
        web.Terminate();
        EXPECT_TRUE(web.WaitFor(10s));

        const std::vector<double> logged = Logged(1);
        ASSERT_FALSE(logged.empty()) << bad;
        for (double value : logged)
            EXPECT_EQ(value, 655 * 0.1) << bad;
    }
}

// A run of failed polls, whatever the cause, is told once when it starts and
// once when the data service answers again.
TEST_F(IntakeTest, FailedPollsAreToldOnceAndTheirEndToo) {
    struct TCase {
        const char* name;
        std::string document;
        std::string reason;
    };
    const std::vector<TCase> cases = {
        {"no document", R"({"Data":[{"Index":1,"Wert":)", "the answer is no data document"},
        {"error status", "", "answered 500"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(FMu);
            FPolls = 0;
            FBadPolls = 3;
            FBadDocument = c.document;
            FBadStatus = c.document.empty() ? 500 : 200;
        }
        TServiceWorker web(true, FDir);
        web.SetDataService("127.0.0.1", FService.Port());
        web.SetPollInterval(100ms);
        CollectLog(web);
        web.Start();
        const std::string peer = "data service at 127.0.0.1:" + std::to_string(FService.Port());
        const std::string recovered = peer + " answering again after 3 failed polls";
        EXPECT_TRUE(WaitForLog(recovered));
        web.Terminate();
        EXPECT_TRUE(web.WaitFor(10s));
        MainThread().Synchronize([] {});  // lines posted before the end have arrived
        EXPECT_EQ(LogCount(peer + " failed: "), 1);
        EXPECT_EQ(LogCount(c.reason), 1);
        EXPECT_EQ(LogCount(recovered), 1);
        ClearLog();
    }
}

// A day file that cannot be written (a full disk, here a directory in its
// place) is told once; the samples wait in memory and the end is told too.
TEST_F(IntakeTest, FailedSavesAreToldOnceAndTheirEndToo) {
    const std::string dayFile = DayFileName(FDir, 1, Now());
    std::filesystem::create_directories(dayFile);
    TServiceWorker web(true, FDir);
    web.SetDataService("127.0.0.1", FService.Port());
    web.SetPollInterval(100ms);
    CollectLog(web);
    web.Start();
    EXPECT_TRUE(WaitForLog("day files not written: "));
    {
        std::unique_lock<std::mutex> lock(FMu);
        const int seen = FPolls;
        ASSERT_TRUE(FChanged.wait_for(lock, 20s, [&] { return FPolls >= seen + 2; }));
    }
    std::filesystem::remove(dayFile);
    EXPECT_TRUE(WaitForLog("day files written again after "));
    web.Terminate();
    EXPECT_TRUE(web.WaitFor(10s));
    MainThread().Synchronize([] {});
    EXPECT_EQ(LogCount("day files not written: "), 1);
    EXPECT_EQ(LogCount("day files written again after "), 1);
    EXPECT_GE(Logged(1).size(), 3u) << "the samples of the failed saves are written later";
}

TEST_F(IntakeTest, LateDeliveryIsDropped) {
    TServiceWorker web(true, FDir);
    web.SetDataService("127.0.0.1", FService.Port());
    web.SetPollInterval(200ms);

    // Hold the main thread, so that the poll's delivery waits in its queue.
    std::mutex holdLock;
    std::condition_variable holdChanged;
    bool held = false, release = false;
    std::thread holder([&] {
        MainThread().Synchronize([&] {
            std::unique_lock<std::mutex> lock(holdLock);
            held = true;
            holdChanged.notify_all();
            holdChanged.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(holdLock);
        ASSERT_TRUE(holdChanged.wait_for(lock, 10s, [&] { return held; }));
    }

    web.Start();
    const bool polled = WaitForPoll();
    web.Terminate();
    // The thread notices Terminate at once; its tear-down then drops the
    // delivery still waiting for the main thread.
    std::this_thread::sleep_for(1s);
    {
        std::lock_guard<std::mutex> lock(holdLock);
        release = true;
        holdChanged.notify_all();
    }
    holder.join();
    ASSERT_TRUE(polled);
    EXPECT_TRUE(web.WaitFor(10s));
    EXPECT_TRUE(Logged(1).empty());
}

// A data service that takes connections and never answers must not pile up
// poll threads: while one poll waits, the ticks skip theirs.
TEST_F(IntakeTest, OnePollInFlight) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    std::atomic<bool> done = false;
    std::vector<int> accepted;
    std::thread acceptor([&] {
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) == 1)
                accepted.push_back(::accept(listener, nullptr, nullptr));
        }
    });
    {
        TServiceWorker web(true, FDir);
        web.SetDataService("127.0.0.1", ntohs(addr.sin_port));
        web.SetPollInterval(50ms);
        web.Start();
        // Twenty intervals, well within the poll's answer limit.
        std::this_thread::sleep_for(1s);
        done = true;
        acceptor.join();
        web.Terminate();
    }
    EXPECT_EQ(accepted.size(), 1u);
    for (int fd : accepted)
        ::close(fd);
    ::close(listener);
}

}  // namespace
}  // namespace hox
