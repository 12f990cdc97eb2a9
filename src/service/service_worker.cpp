#include "service/service_worker.h"

#include <exception>

#include "acquisition/data_poll.h"
#include "config/settings.h"
#include "logging/log_thread.h"
#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"
#include "platform/http_client.h"
#include "platform/thread.h"
#include "webserver/request_handler.h"

namespace hox {

namespace {

constexpr std::chrono::milliseconds kMonLogStopWait{500};

}  // namespace

TServiceWorker::TServiceWorker(bool suspended, std::string path) : FPath(std::move(path)) {
    if (!suspended) {
        Start();
    }
}

TServiceWorker::~TServiceWorker() {
    Terminate();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TServiceWorker::Start() {
    if (!FThread.joinable()) {
        FThread = StartNamedThread("HOXDataWebserver", [this](std::stop_token) { Execute(); });
    }
}

void TServiceWorker::Terminate() {
    std::lock_guard<std::mutex> lock(FMu);
    FTerminated = true;
    FCv.notify_all();
}

bool TServiceWorker::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(FMu);
    return FCv.wait_for(lock, timeout, [this] { return FFinished; });
}

void TServiceWorker::DoWebLog(const std::string& logText) {
    SyncEvent(FOnWebLog, this, logText);
}

void TServiceWorker::TryWebLog(const std::string& logText) noexcept {
    try {
        DoWebLog(logText);
    } catch (...) {
    }
}

void TServiceWorker::Execute() {
    FHttp = std::make_unique<THttpServer>();
    FSettings = std::make_unique<TSettings>();
    FMonitorList = std::make_unique<TMonitorList>();
    bool listening = false;
    try {
        SetUp();
        listening = true;
    } catch (const std::exception& e) {
        // The service goes on without a web server until it is paused and
        // continued or restarted; say why, since nobody else will.
        TryWebLog(std::string("web server not started: ") + e.what());
    }
    if (listening) {
        TickLoop();
    }
    TearDown();
    std::lock_guard<std::mutex> lock(FMu);
    FFinished = true;
    FCv.notify_all();
}

void TServiceWorker::SetUp() {
    FSettings->LoadFromFile(FPath + "settings.dat");
    FMonitorList->LoadFromJSONFile(FPath + "monitorlist.json");

    FHttp->SetPort(static_cast<uint16_t>(FSettings->WebServerPort() & 0xFFFF));
    FHandler = std::make_unique<TRequestHandler>(
        *FMonitorList, FPath, FSettings->PathToPHP(), FLogThreadRunning,
        [this](const std::string& text) { TryWebLog(text); });
    FHttp->SetHandler(
        [handler = FHandler.get()](const THttpRequestInfo& request, THttpResponseInfo& response) {
            handler->Handle(request, response);
        });
    FHttp->SetQuickTest([handler = FHandler.get()](const THttpRequestInfo& request) {
        return handler->IsQuick(request);
    });
    FHttp->SetLogHandler([this](const std::string& text) { TryWebLog(text); });
    FHttp->Start();
    FPort = FHttp->Port();
    DoWebLog("listening on port " + std::to_string(FHttp->Port()) +
             (FHttp->ListensOnIPv6() ? " (all IPv4 and IPv6 addresses)"
                                     : " (all IPv4 addresses; no IPv6 on this system)"));
    DoWebLog("polling the data service at " +
             HostPortText(FComSvrHost, static_cast<uint16_t>(FComSvrPort)));

    StartLogThread();
}

void TServiceWorker::TickLoop() {
    std::unique_lock<std::mutex> lock(FMu);
    while (!FCv.wait_for(lock, FPollInterval, [this] { return FTerminated; })) {
        lock.unlock();
        StartDataPoll();
        lock.lock();
    }
}

void TServiceWorker::TearDown() {
    // Deliveries end first, so that the logging thread may go, and the poll
    // is cancelled; its thread is joined only after the server has stopped
    // listening, since a delivery already in hand waits for the main thread.
    DropDataPollDeliveries();
    if (FDataPoll) {
        FDataPoll->Cancel();
    }
    StopLogThread();
    FHttp.reset();
    FHandler.reset();
    FPort = 0;
    StopDataPoll();
    FSettings.reset();
    FMonitorList.reset();
}

void TServiceWorker::StartLogThread() {
    if (!FLogThread) {
        FLogThread = std::make_unique<TLogThread>(FPath, *FSettings);
        FLogThread->SetOnProgramLog(FOnProgramLog);
        FLogThread->Start();
        FLogThreadRunning = true;
    }
}

void TServiceWorker::StopLogThread() {
    FLogThreadRunning = false;
    if (!FLogThread) {
        return;
    }
    if (!FLogThread->Stop(kMonLogStopWait)) {
        TryWebLog("logging thread still ending; waiting for it");
    }
    FLogThread.reset();
}

void TServiceWorker::StartDataPoll() {
    // A data service that accepts but does not answer must not pile up poll
    // threads: while the last poll still runs, this tick's poll is skipped.
    if (FDataPoll && !FDataPoll->Finished()) {
        return;
    }
    FDataPoll = std::make_unique<TDataPoll>(FComSvrHost, FComSvrPort);
    FDataPoll->SetOnPollData([this, alive = FAlive](void* sender, const std::string& dataStr) {
        std::lock_guard<std::mutex> lock(alive->Lock);
        if (alive->Alive) {
            ApplyComSvrData(sender, dataStr);
        }
    });
    FDataPoll->Start();
}

void TServiceWorker::DropDataPollDeliveries() {
    std::lock_guard<std::mutex> lock(FAlive->Lock);
    FAlive->Alive = false;
}

void TServiceWorker::StopDataPoll() {
    // The poll is cancelled by now; its delivery, if any, is dropped.
    FDataPoll.reset();
}

void TServiceWorker::ApplyComSvrData(void* /*Sender*/, const std::string& dataStr) {
    // An answer that is no whole document carries no reading: it sets no
    // value and logs no sample, as a poll that failed. A wrong value kind
    // throws, with the same effect.
    TDataPairList pairs;
    if (!pairs.FromJSON(dataStr)) {
        return;
    }
    for (int i = 0; i < pairs.Count(); ++i) {
        const TDataPair* pair = pairs.Items(i);
        if (TMonitor* monitor = FMonitorList->MonitorByIndex(pair->MIndex())) {
            monitor->SetValue(pair->Value());
        }
    }
    if (FLogThread) {
        FLogThread->AddEntry(*FMonitorList);
    }
}

}  // namespace hox
