// Alerts in the running worker: a data service that stops answering and
// comes back, seen in /api/alerts over a real socket and in the log, and the
// state file carried over a restart of the worker.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/settings.h"
#include "e2e/raw_http.h"
#include "formats/json.h"
#include "http/http_server.h"
#include "logging/day_file.h"
#include "os/file.h"
#include "os/stream.h"
#include "service/service_worker.h"
#include "support/dispatcher_env.h"
#include "support/temp_dir.h"
#include "support/webhook_sink.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kDocument = R"({"Data":[{"Index":20,"Wert":120}]})";

class AlertsServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TSettings settings;  // port 0: any free port
        settings.SetLoggedMonitors({20});
        settings.SaveToFile(FDir + "settings.dat");
        FTemp.Write("monitorlist.json",
                    R"({"SH":[{"Index":20,"Name":"Puffer","Faktor":0.5,"Einheit":1}]})");
        FDataService.SetPort(0);
        FDataService.SetHandler([this](const THttpRequestInfo&, THttpResponseInfo& response) {
            std::lock_guard<std::mutex> lock(FMu);
            ++FPolls;
            FChanged.notify_all();
            response.ContentText = kDocument;
            response.SetResponseNo(FAnswering ? 200 : 503);
        });
        FDataService.Start();
    }
    void TearDown() override {
        if (FWorker) {
            FWorker->Terminate();
            FWorker->WaitFor(10s);
            FWorker.reset();
        }
        FDataService.Stop();
    }

    void StartWorker() {
        FWorker = std::make_unique<TServiceWorker>(true, FDir);
        FWorker->SetDataService("127.0.0.1", FDataService.Port());
        FWorker->SetPollInterval(100ms);
        FWorker->SetOnWebLog([this](TServiceWorker*, const std::string& line) {
            std::lock_guard<std::mutex> lock(FMu);
            FLog.push_back(line);
            FChanged.notify_all();
        });
        FWorker->Start();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (FWorker->Port() == 0 && std::chrono::steady_clock::now() < deadline) {
            MainThread().Synchronize([] {});
        }
        ASSERT_NE(FWorker->Port(), 0);
    }
    void StopWorker() {
        FWorker->Terminate();
        ASSERT_TRUE(FWorker->WaitFor(10s));
        FWorker.reset();
    }

    void SetAnswering(bool answering) {
        std::lock_guard<std::mutex> lock(FMu);
        FAnswering = answering;
    }
    bool WaitForLog(const std::string& part, int count = 1) {
        std::unique_lock<std::mutex> lock(FMu);
        return FChanged.wait_for(lock, 20s, [&] { return LogCountLocked(part) >= count; });
    }
    int LogCount(const std::string& part) {
        std::lock_guard<std::mutex> lock(FMu);
        return LogCountLocked(part);
    }
    bool WaitForPolls(int more) {
        std::unique_lock<std::mutex> lock(FMu);
        const int until = FPolls + more;
        return FChanged.wait_for(lock, 20s, [&] { return FPolls >= until; });
    }

    TJsonValue Alerts() {
        const std::optional<e2e::TAnswer> answer = e2e::Get(FWorker->Port(), "/api/alerts");
        if (!answer || answer->Status != 200) {
            ADD_FAILURE() << "no answer from /api/alerts";
            return TJsonValue::object();
        }
        EXPECT_EQ(answer->Header("Content-Type"), "application/json; charset=UTF-8");
        return ParseJson(answer->Body).value_or(TJsonValue::object());
    }

    test::TempDir FTemp;
    std::string FDir = FTemp.Dir();
    THttpServer FDataService;
    std::unique_ptr<TServiceWorker> FWorker;
    std::mutex FMu;
    std::condition_variable FChanged;
    int FPolls = 0;                 // guarded by FMu
    bool FAnswering = true;         // guarded by FMu
    std::vector<std::string> FLog;  // guarded by FMu

  private:
    int LogCountLocked(const std::string& part) const {
        int count = 0;
        for (const std::string& line : FLog) {
            count += line.find(part) != std::string::npos;
        }
        return count;
    }
};

// The wall clock counts in whole seconds: silent_after is two of them, so
// that the polls of the start are surely seen before it runs out.
TEST_F(AlertsServiceTest, DataServiceStoppedFiresTheSilentAlertAndItsAnswerResolvesIt) {
    FTemp.Write("hoxmondata.conf", "[alerts]\nsilent_after = \"2s\"\nmin_interval = \"0s\"\n");
    StartWorker();
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_TRUE(Alerts()["active"].empty());

    SetAnswering(false);
    ASSERT_TRUE(
        WaitForLog("alert data-service-silent firing: Der Datendienst antwortet seit 2 s "
                   "nicht"));
    TJsonValue alerts = Alerts();
    ASSERT_EQ(alerts["active"].size(), 1u);
    EXPECT_EQ(alerts["active"][0]["alert"], "data-service-silent");
    EXPECT_EQ(alerts["active"][0]["state"], "firing");
    EXPECT_TRUE(alerts["active"][0]["monitor"].is_null());

    SetAnswering(true);
    ASSERT_TRUE(WaitForLog("alert data-service-silent resolved"));
    alerts = Alerts();
    EXPECT_TRUE(alerts["active"].empty());
    ASSERT_EQ(alerts["changes"].size(), 2u);
    EXPECT_EQ(alerts["changes"][0]["state"], "resolved");
    EXPECT_EQ(alerts["changes"][1]["state"], "firing");
    // The monitor's silence was the data service's: no alert of its own.
    EXPECT_EQ(LogCount("monitor-silent-20"), 0);
}

// A firing spell goes on across a restart of the worker without a second
// "firing"; its "resolved" comes after the restart.
TEST_F(AlertsServiceTest, RestartInAFiringSpell) {
    FTemp.Write("hoxmondata.conf",
                "[alerts]\nmin_interval = \"0s\"\n[[alert]]\nname = \"buffer-hot\"\nmonitor = "
                "20\nabove = 50\nclear = 40\n");
    StartWorker();
    ASSERT_TRUE(WaitForLog("alert buffer-hot firing: Puffer \u00FCber 50 \u00B0"));
    StopWorker();
    ASSERT_TRUE(FileExists(FDir + "alerts.state"));

    StartWorker();
    ASSERT_TRUE(WaitForPolls(3));
    MainThread().Synchronize([] {});
    EXPECT_EQ(LogCount("alert buffer-hot firing"), 1);
    EXPECT_EQ(Alerts()["active"].size(), 1u);
    StopWorker();

    // The boiler cools while the service is down; the next run resolves.
    FTemp.Write("hoxmondata.conf",
                "[alerts]\nmin_interval = \"0s\"\n[[alert]]\nname = \"buffer-hot\"\nmonitor = "
                "20\nabove = 70\nclear = 65\n");
    StartWorker();
    ASSERT_TRUE(WaitForLog("alert buffer-hot resolved"));
    EXPECT_EQ(LogCount("alert buffer-hot firing"), 1);
    EXPECT_TRUE(Alerts()["active"].empty());
}

// The webhook's thread waits for a slow receiver; the polls and the day
// files go on meanwhile, and a stop does not wait for it either: what it
// could not deliver goes at the next start.
TEST_F(AlertsServiceTest, SlowWebhookDelaysNeitherPollsNorLoggingNorTheStopAndIsSentAgain) {
    test::TWebhookSink sink;
    sink.Hold(true);
    FTemp.Write("hoxmondata.conf",
                "[[alert]]\nname = \"buffer-hot\"\nmonitor = 20\nabove = 50\n"
                "[notify]\nwebhook = [\"" +
                    sink.Url("/hook") + "\"]\n");
    StartWorker();
    ASSERT_TRUE(sink.WaitForRequests(1));
    auto logged = [this] {
        TDayLog log;
        log.LoadFromFile(DayFileName(FDir, 20, Now()), true);
        return log.Count();
    };
    ASSERT_TRUE(WaitForPolls(1));
    MainThread().Synchronize([] {});
    const int before = logged();
    ASSERT_TRUE(WaitForPolls(5));
    MainThread().Synchronize([] {});
    EXPECT_GE(logged(), before + 3);
    EXPECT_TRUE(sink.Accepted().empty());
    EXPECT_EQ(sink.Requests().size(), 1u);
    StopWorker();
    EXPECT_TRUE(sink.Accepted().empty());
    EXPECT_EQ(LogCount("1 notification(s) not delivered at the stop"), 1);

    // The next run owes the firing that did not arrive, and sends it. (The
    // receiver counts the post it held as well, though nobody read its answer.)
    sink.Hold(false);
    StartWorker();
    ASSERT_TRUE(sink.WaitForAccepted(2));
    EXPECT_EQ(sink.Requests().size(), 2u);
    EXPECT_EQ(ParseJson(sink.Accepted()[1].Body).value()["state"], "firing");
    EXPECT_EQ(LogCount("alert buffer-hot firing"), 2);
}

}  // namespace
}  // namespace hox
