/*
 * Runs one web server thread of the service. Execute builds the settings and monitor list, then
 * SetUp starts the alerts, MQTT, notifier, forwarders, logging thread, index builder and HTTP
 * server, in that order. TickLoop then wakes once per poll interval to flush logs, tick the alerts
 * and start a data poll, whose answer updates the monitors and feeds MQTT, the alerts, the day
 * files and the forwarders. Other threads reach the loop only through FMu and FCv: Terminate,
 * WaitFor and ReloadInPlace set or watch FTerminated, FReloadAsked, FReloaded and FFinished.
 * TearDown runs after the loop and releases everything in an order the shared raw pointers need.
 */
#include "service/service_worker.h"

#include <exception>

#include "acquisition/data_poll.h"
#include "alerts/alert_notifier.h"
#include "alerts/alert_text.h"
#include "config/forward_conf.h"
#include "config/service_conf.h"
#include "config/settings.h"
#include "formats/text.h"
#include "integrations/forwarder.h"
#include "integrations/mqtt_client.h"
#include "integrations/mqtt_publisher.h"
#include "integrations/snappy_block.h"
#include "logging/log_thread.h"
#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"
#include "os/errors.h"
#include "os/file.h"
#include "os/stream.h"
#include "os/thread.h"
#include "webserver/request_handler.h"

namespace hox {

namespace {

// The thread's name for debuggers and process lists.
constexpr const char* kWorkerThreadName = "HOXDataWebserver";
// How long tear-down waits for the logging thread before it says so and
// waits on.
constexpr std::chrono::milliseconds kLogThreadStopWait{500};
// While the web server is off, the journal's recent lines keep saying why.
constexpr std::chrono::minutes kFailureRepeat{10};

// settings.dat cannot be used: no later reload can help without the owner.
class ESettingsError : public EError {
  public:
    using EError::EError;
};

}  // namespace

// With suspended true the owner can set the data service, the metrics and the handlers before
// Start launches the thread, as TServiceModule::StartWorker does.
TServiceWorker::TServiceWorker(bool suspended, std::string path) : FPath(std::move(path)) {
    if (!suspended) {
        Start();
    }
}

// FFinished is set only after TearDown, so this join waits for the whole tear-down; a worker that
// was never started has no joinable thread and nothing to join.
TServiceWorker::~TServiceWorker() {
    Terminate();
    if (FThread.joinable()) {
        FThread.join();
    }
}

// Calling Start again while the thread object is joinable does nothing. The stop token is ignored:
// the thread ends through FTerminated.
void TServiceWorker::Start() {
    if (!FThread.joinable()) {
        FThread = StartNamedThread(kWorkerThreadName, [this](std::stop_token) { Execute(); });
    }
}

// The flag is set under FMu so TickLoop's predicate wait cannot miss it. If Terminate comes before
// the loop starts, the loop's first wait returns at once.
void TServiceWorker::Terminate() {
    std::lock_guard<std::mutex> lock(FMu);
    FTerminated = true;
    FCv.notify_all();
}

// Returns true once Execute has finished TearDown. A zero timeout only checks, which is how the
// module reaps workers that ended.
bool TServiceWorker::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(FMu);
    return FCv.wait_for(lock, timeout, [this] { return FFinished; });
}

void TServiceWorker::DoWebLog(const std::string& logText) {
    SyncEvent(FOnWebLog, this, logText);
}

// The posted closure holds its own copies of the handler and the text, so it outlives this call;
// with no handler set, nothing is posted.
void TServiceWorker::PostWebLog(const std::string& logText) noexcept {
    if (!FOnWebLog) {
        return;
    }
    try {
        MainThread().Post(
            [handler = FOnWebLog, sender = this, logText] { handler(sender, logText); });
    } catch (...) {
        // Out of memory for one log line: the line is lost, nothing else.
    }
}

// The settings and monitor list exist before SetUp so that TearDown can release them whatever
// SetUp reached. A SetUp that throws part way skips the tick loop, but TearDown still undoes the
// parts that started.
void TServiceWorker::Execute() {
    FSettings = std::make_unique<TSettings>();
    FMonitorList = std::make_unique<TMonitorList>();
    bool running = false;
    try {
        SetUp();
        running = true;
    } catch (const ESettingsError& e) {
        // Without its settings the service can do nothing: it says why and
        // ends with a failure, which the system's restart policy and the
        // owner see.
        const std::string reason = std::string("web server not started: ") + e.what();
        // The reason goes to the log as well as to FOnFailed, which the module passes on to its
        // Fail.
        PostWebLog(reason);
        if (FOnFailed) {
            FOnFailed(reason);
        }
    } catch (const std::exception& e) {
        // The service goes on without a web server until it is paused and
        // continued or restarted; say why, since nobody else will.
        PostWebLog(std::string("web server not started: ") + e.what());
    }
    if (running) {
        TickLoop();
    }
    TearDown();
    // FFinished becomes true last and under FMu, so a WaitFor or ReloadInPlace that sees it knows
    // the tear-down is complete.
    std::lock_guard<std::mutex> lock(FMu);
    FFinished = true;
    FCv.notify_all();
}

// Called from another thread. It returns false when the worker has ended or is ending, so the
// caller falls back to a restart. Otherwise it asks TickLoop and blocks until the loop answers
// through FReloaded or the thread finishes. A Terminate during the wait ends the loop without an
// answer, and FFinished then releases the wait with false.
bool TServiceWorker::ReloadInPlace() {
    std::unique_lock<std::mutex> lock(FMu);
    if (FFinished || FTerminated) {
        return false;
    }
    FReloadAsked = true;
    // A stale answer from an earlier call must not count as this call's answer.
    FReloaded.reset();
    FCv.notify_all();
    FCv.wait(lock, [this] { return FReloaded.has_value() || FFinished; });
    const bool done = FReloaded.value_or(false);
    // Cleared so the next call starts from no answer.
    FReloaded.reset();
    return done;
}

// A snapshot of the three files, each followed by a NUL. A missing file adds nothing before its
// NUL, and an unreadable one adds a marker. The separator keeps content from passing between files
// unnoticed: "ab" then "" gives "ab\0\0", while "a" then "b" gives "a\0b\0".
std::string TServiceWorker::ConfigurationBytes() const {
    std::string bytes;
    for (const char* name : {"settings.dat", "monitorlist.json", "hoxmondata.conf"}) {
        const std::string file = FPath + name;
        try {
            bytes += FileExists(file) ? ReadFileBytes(file) : std::string();
        } catch (const std::exception&) {
            bytes += "\n(unreadable)";
        }
        bytes += '\0';
    }
    return bytes;
}

// Runs on the worker thread inside TickLoop. It returns false when no HTTP server runs or any of
// the three files differs from the SetUp snapshot; the module then checks hoxmondata.conf and
// restarts the worker.
bool TServiceWorker::Reload() {
    if (!FHttp || ConfigurationBytes() != FConfigurationBytes) {
        return false;
    }
    try {
        FHttp->Reload();
    } catch (const std::exception& e) {
        // The owner fixes the file and reloads again; meanwhile the service
        // keeps serving with what it had rather than not at all.
        DoWebLog(std::string("reload: ") + e.what() +
                 "; the web server goes on with the certificate and users it had");
        // A failed in-place reload still counts as done, so the module does not restart the worker
        // over it.
        return true;
    }
    if (FAccess.TlsCert.empty() && FAccess.Login.UsersFile.empty()) {
        DoWebLog("reloaded: the configuration files are unchanged; the port stayed open");
    } else {
        DoWebLog(
            "reloaded: the configuration files are unchanged; the TLS certificate and key "
            "and the users file were read afresh, the port stayed open");
    }
    return true;
}

void TServiceWorker::SetUp() {
    // Taken before anything is read, so a file changed during set-up shows as a difference at the
    // next reload.
    FConfigurationBytes = ConfigurationBytes();
    const std::string settingsFile = FPath + "settings.dat";
    try {
        FSettings->LoadFromFile(settingsFile);
    } catch (const std::exception& e) {
        // Rethrown as ESettingsError so that Execute reports the service as failed rather than
        // running on without a web server.
        throw ESettingsError(settingsFile + " cannot be read: " + e.what());
    }
    const int32_t port = FSettings->WebServerPort();
    // Port 0 passes this check; the port actually opened is read back from the server into FPort.
    if (port < 0 || port > 65535) {
        throw ESettingsError(settingsFile + ": WebServerPort " + std::to_string(port) +
                             " is no port (0 to 65535)");
    }
    // A monitor list that throws becomes a plain EError, so Execute lets the service run on
    // without a web server.
    LoadMonitorList();

    const TConfReading conf = CheckServiceConf(FPath + kServiceConfFile);
    FHandler = std::make_unique<TRequestHandler>(
        *FMonitorList, FPath, FSettings->PathToPHP(), FLogThreadRunning,
        [this](const std::string& text) { PostWebLog(text); });
    // Alerts start before MQTT, which takes their names, and MQTT before the notifier, which takes
    // FPublisher. All three need FHandler, which exists by now.
    StartAlerts(conf);
    StartIntegrations(conf);
    StartNotifier(conf);
    StartForwarders(conf);
    // Graphs are drawn only while the logging runs: it starts first, so that
    // the first requests do not fail.
    StartLogThread(conf.Conf.Logging);
    FIndexBuilder = std::make_unique<TIndexBuilder>(
        FPath, [this](const std::string& text) { PostWebLog(text); });
    FIndexBuilder->SetOnProgress([metrics = FMetrics](uint64_t done, uint64_t total) {
        metrics->NoteIndexProgress(done, total);
    });
    FIndexBuilder->Start();
    // Last, and it never throws: a failure is recorded, and the polls and day files go on.
    StartWebServer(static_cast<uint16_t>(port), conf);
    DoWebLog("polling the data service at " +
             HostPortText(FDataServiceHost, static_cast<uint16_t>(FDataServicePort)));
}

void TServiceWorker::LoadMonitorList() {
    const std::string file = FPath + "monitorlist.json";
    bool isJson = false;
    try {
        isJson = FMonitorList->LoadFromJsonFile(file);
    } catch (const std::exception& e) {
        throw EError(file + ": " + e.what());
    }
    // A file without JSON is logged, not thrown, so the service runs with no monitors. An empty
    // list is logged only when the file exists.
    if (!isJson) {
        DoWebLog(file +
                 " holds no JSON document: no monitors until it is mended and the "
                 "service reloaded");
    } else if (FMonitorList->Count() == 0 && FileExists(file)) {
        DoWebLog(file + " lists no monitors");
    }
}

void TServiceWorker::StartWebServer(uint16_t port, const TConfReading& conf) {
    try {
        // The server is refused only when the conf file cannot be used and it sets access ([http]
        // or [auth]). An unusable file without them still lets the server start.
        if (!conf.Usable() && conf.GivesAccess) {
            throw EError(FPath + kServiceConfFile + ": " + conf.Summary() +
                         "; the web server does not start while [http] and [auth] cannot be "
                         "used");
        }
        FAccess = HttpAccessOf(conf.Conf, FPath);
        FHttp = std::make_unique<THttpServer>();
        FHttp->SetPort(port);
        FHttp->SetAccess(FAccess);
        // The handler and the metrics are captured as raw pointers: TearDown resets FHttp before
        // FHandler, so no request outlives them.
        FHttp->SetHandler([handler = FHandler.get(), metrics = FMetrics.get()](
                              const THttpRequestInfo& request, THttpResponseInfo& response) {
            handler->Handle(request, response);
            metrics->CountHttpAnswer(response.ResponseNo);
        });
        FHttp->SetQuickTest([handler = FHandler.get()](const THttpRequestInfo& request) {
            return handler->IsQuick(request);
        });
        FHttp->SetLogHandler([this](const std::string& text) { PostWebLog(text); });
        FHttp->Start();
    } catch (const std::exception& e) {
        FHttp.reset();
        // Kept so that RepeatWebServerFailure can say it again each kFailureRepeat. FHttp stays
        // null, so Reload answers false.
        FWebServerFailure =
            std::string("web server not started: ") + e.what() + "; polls and day files go on";
        FWebServerFailureLogged = std::chrono::steady_clock::now();
        DoWebLog(FWebServerFailure);
        return;
    }
    // Read back from the server, which covers a configured port of 0.
    FPort = FHttp->Port();
    std::string where;
    for (const std::string& address : FAccess.Listen) {
        where += (where.empty() ? " (" : ", ") + address;
    }
    where = !where.empty()           ? where + ")"
            : FHttp->ListensOnIPv6() ? " (all IPv4 and IPv6 addresses)"
                                     : " (all IPv4 addresses; no IPv6 on this system)";
    DoWebLog("listening on port " + std::to_string(FHttp->Port()) + where +
             (FAccess.TlsCert.empty() ? "" : " with HTTPS") +
             (FAccess.RedirectPort != 0
                  ? "; port " + std::to_string(FAccess.RedirectPort) + " redirects to HTTPS"
                  : "") +
             (FAccess.Login.UsersFile.empty() ? "" : "; logins from " + FAccess.Login.UsersFile));
}

void TServiceWorker::StartIntegrations(const TConfReading& reading) {
    // Values from a previous worker are dropped, since the process-wide metrics outlive a reload.
    FMetrics->ForgetValues();
    const std::string file = FPath + kServiceConfFile;
    // Any problem in the conf file turns off /metrics and MQTT here. StartAlerts and
    // StartForwarders skip for the same reason.
    if (!reading.Problems.empty()) {
        DoWebLog(file + ": " + reading.Summary() +
                 "; MQTT, /metrics, alerts and forwarding stay off until the file is mended "
                 "and the service reloaded");
        return;
    }
    const TServiceConf& conf = reading.Conf;
    if (conf.Metrics.Enabled) {
        FHandler->SetMetrics(FMetrics.get());
        DoWebLog("Prometheus metrics on /metrics");
    }
    if (!conf.Mqtt.Enabled()) {
        return;
    }
    if (!MqttAvailable()) {
        DoWebLog(file + " enables MQTT, but this build has no MQTT support; MQTT stays off");
        return;
    }
    DoWebLog("MQTT: publishing to " +
             HostPortText(conf.Mqtt.Host, static_cast<uint16_t>(conf.Mqtt.Port)) +
             (conf.Mqtt.Tls ? " with TLS" : ""));
    // The publisher gets the alert names only when alerts exist and notify enables MQTT.
    FPublisher = std::make_unique<TMqttPublisher>(
        conf.Mqtt, FInstanceName, *FMonitorList,
        [this](const std::string& text) { PostWebLog(text); },
        FAlerts && conf.Notify.Mqtt ? FAlerts->Names() : std::vector<std::string>());
}

void TServiceWorker::StartForwarders(const TConfReading& reading) {
    if (!reading.Problems.empty() || reading.Conf.Forward.empty()) {
        return;
    }
    if (!ForwardAvailable()) {
        DoWebLog(FPath + kServiceConfFile +
                 " names [[forward]] targets, but this build cannot forward; forwarding stays "
                 "off");
        return;
    }
    // Keyed by MIndex; try_emplace keeps the first monitor when two share an index.
    std::map<int32_t, TForwardMonitor> monitors;
    for (int i = 0; i < FMonitorList->Count(); ++i) {
        const TMonitor& m = *FMonitorList->Items(i);
        monitors.try_emplace(m.MIndex(), TForwardMonitor{m.Name(), UnitLabel(m.Unit())});
    }
    for (const TForwardTarget& target : reading.Conf.Forward) {
        TForwardSetup setup;
        setup.Target = target;
        // A path is taken as absolute when it starts with '/' or has ':' as its second character,
        // such as "C:\certs\ca.pem". Anything else, such as "ca.pem", becomes FPath + "ca.pem".
        if (!target.CaFile.empty() && !target.CaFile.starts_with('/') &&
            !(target.CaFile.size() > 1 && target.CaFile[1] == ':')) {
            setup.Target.CaFile = FPath + target.CaFile;
        }
        setup.Base = FPath;
        setup.Instance = FInstanceName.empty() ? "hoxmondata" : FInstanceName;
        setup.Monitors = monitors;
        setup.Logged = FSettings->LoggedMonitors();
        setup.Log = [this](const std::string& text) { PostWebLog(text); };
        DoWebLog("forwarding every sample to " + ForwardTargetName(target.Url) + " (" +
                 target.Protocol + ", history " + target.History + ")");
        FForwarders.push_back(std::make_unique<TForwarder>(std::move(setup)));
    }
    // The source holds a pointer to FForwarders, so StopForwarders must clear the source before
    // clearing the vector.
    FMetrics->SetForwardSource([forwarders = &FForwarders] {
        std::vector<TForwardMetrics> out;
        for (const auto& forwarder : *forwarders) {
            const TForwardStatus status = forwarder->Status();
            TForwardMetrics m{
                status.Target, status.Sent, status.Waiting, status.LastAcknowledged, {}};
            for (size_t kind = 0; kind < ffKinds; ++kind) {
                m.Failures.emplace_back(ForwardFailureName(static_cast<TForwardFailure>(kind)),
                                        status.Failures[kind]);
            }
            out.push_back(std::move(m));
        }
        return out;
    });
}

void TServiceWorker::StopForwarders() {
    // The request threads stop asking before the forwarders go.
    FMetrics->SetForwardSource({});
    FForwarders.clear();
}

void TServiceWorker::StartAlerts(const TConfReading& reading) {
    if (!reading.Problems.empty()) {
        return;
    }
    const std::string file = FPath + kAlertStateFile;
    std::string saved;
    // An unreadable state file is logged and the alerts start with empty saved state instead of
    // failing the set-up.
    try {
        saved = FileExists(file) ? ReadFileBytes(file) : std::string();
    } catch (const std::exception& e) {
        DoWebLog(file + " cannot be read, alerts start afresh: " + e.what());
    }
    const TAlertTime now = AlertNow();
    FAlerts = std::make_unique<TAlertEngine>(
        reading.Conf.Alerts, *FMonitorList, FSettings->LoggedMonitors(), saved, now,
        [file](const std::string& bytes) { ReplaceFileBytes(file, bytes); },
        [this](const std::string& text) { PostWebLog(text); });
    // The raw FAlerts pointer is used by request threads, so TearDown resets FHandler before
    // FAlerts.
    FHandler->SetAlerts([alerts = FAlerts.get(), instance = FInstanceName] {
        return AlertsJson(alerts->State(), instance);
    });
}

void TServiceWorker::StartNotifier(const TConfReading& reading) {
    // The notifier exists only with alerts, and alerts only when the conf file has no problems.
    if (!FAlerts) {
        return;
    }
    TNotifyConf notify = reading.Conf.Notify;
    if (!notify.CaFile.empty() && !notify.CaFile.starts_with('/') &&
        !(notify.CaFile.size() > 1 && notify.CaFile[1] == ':')) {
        notify.CaFile = FPath + notify.CaFile;
    }
    FNotifier =
        std::make_unique<TAlertNotifier>(notify, FInstanceName, FPublisher.get(),
                                         [this](const std::string& text) { PostWebLog(text); });
    if (!notify.Webhooks.empty()) {
        DoWebLog("alerts: " + std::to_string(notify.Webhooks.size()) +
                 (notify.Webhooks.size() == 1 ? " webhook" : " webhooks") + " as " + notify.Format);
    }
    // Changes already due when the alerts start are logged and sent at once, not at the first
    // tick.
    Notify(FAlerts->Start(AlertNow()));
}

void TServiceWorker::Notify(const std::vector<TAlertChange>& due) {
    for (const TAlertChange& change : due) {
        PostWebLog("alert " + change.Alert + (change.Firing ? " firing: " : " resolved: ") +
                   change.Message);
    }
    if (FNotifier) {
        FNotifier->Send(due);
    }
}

void TServiceWorker::TickLoop() {
    // The loop holds FMu except while it works, so Terminate and ReloadInPlace always find it
    // either waiting or about to check the flags.
    std::unique_lock<std::mutex> lock(FMu);
    // Without a first poll from a replaced worker, the first poll comes one interval after set-up.
    auto next = FFirstPoll.value_or(std::chrono::steady_clock::now() + FPollInterval);
    for (;;) {
        // Stored as a raw count for NextPoll; the module reads a zero count as "no time known".
        FNextPoll = next.time_since_epoch().count();
        if (FCv.wait_until(lock, next, [this] { return FTerminated || FReloadAsked; })) {
            if (FTerminated) {
                return;
            }
            FReloadAsked = false;
            // Reload runs without the lock, since it logs and reloads the server; the caller stays
            // blocked on FReloaded.
            lock.unlock();
            const bool reloaded = Reload();
            lock.lock();
            FReloaded = reloaded;
            FCv.notify_all();
            continue;
        }
        lock.unlock();
        // The tick is the one regular wake-up, so the counts of log floods
        // that have ended go out with it, and the reason why the pages are off.
        FHandler->FlushLog();
        RepeatWebServerFailure();
        if (FAlerts) {
            Notify(FAlerts->Tick(AlertNow()));
        }
        StartDataPoll();
        lock.lock();
        // Measured after the tick's work, so each interval runs from the end of one tick's work to
        // the next tick.
        next = std::chrono::steady_clock::now() + FPollInterval;
    }
}

void TServiceWorker::RepeatWebServerFailure() {
    const auto now = std::chrono::steady_clock::now();
    // Repeats while the failure text is set, at most once each kFailureRepeat after the last time
    // it was logged.
    if (!FWebServerFailure.empty() && now - FWebServerFailureLogged >= kFailureRepeat) {
        FWebServerFailureLogged = now;
        PostWebLog(FWebServerFailure);
    }
}

void TServiceWorker::TearDown() {
    // Deliveries end first, so that the logging thread may go, and the poll
    // is cancelled; its thread is joined only after the server has stopped
    // listening, since a delivery already in hand waits for the main thread.
    // Before that the logging thread is asked to end: a delivery being logged
    // then writes no further day file, and the wait for it stays short.
    FStep = "ending the poll's delivery";
    if (FLogThread) {
        FLogThread->Terminate();
    }
    DropDataPollDeliveries();
    FStep = "stopping the forwarding";
    StopForwarders();
    if (FDataPoll) {
        FDataPoll->Cancel();
    }
    FStep = "stopping the alerts";
    if (FNotifier) {
        // Notifications the notifier had not delivered are handed back to the alert engine before
        // the notifier goes.
        FAlerts->Undelivered(FNotifier->Stop());
        FNotifier.reset();
    }
    FStep = "stopping MQTT";
    FPublisher.reset();
    FStep = "stopping the day index builder";
    FIndexBuilder.reset();
    FStep = "stopping the logging thread";
    StopLogThread();
    FStep = "stopping the web server";
    // The server goes before the handler and the alerts its requests reach through raw pointers;
    // the handler's last log counts go out with FlushLog(true).
    FHttp.reset();
    if (FHandler) {
        FHandler->FlushLog(true);
    }
    FHandler.reset();
    FAlerts.reset();
    FPort = 0;
    FStep = "ending the poll";
    // Only now, after the server has stopped listening, is the poll released.
    StopDataPoll();
    FSettings.reset();
    FMonitorList.reset();
    FStep = "finished";
}

void TServiceWorker::StartLogThread(const TLoggingConf& conf) {
    // Started once per worker. FLogThreadRunning, given to the request handler at its creation, is
    // set only after the thread is running.
    if (!FLogThread) {
        FLogThread = std::make_unique<TLogThread>(FPath, FSettings->LoggedMonitors());
        FLogThread->SetOnProgramLog(FOnProgramLog);
        FLogThread->SetSyncInterval(conf.SyncInterval);
        FLogThread->Start();
        FLogThreadRunning = true;
    }
}

void TServiceWorker::StopLogThread() {
    // Cleared before the thread stops, so that the flag is off while the thread ends.
    FLogThreadRunning = false;
    if (!FLogThread) {
        return;
    }
    if (!FLogThread->Stop(kLogThreadStopWait)) {
        PostWebLog("logging thread still ending; waiting for it");
    }
    FLogThread.reset();
}

void TServiceWorker::StartDataPoll() {
    // A data service that accepts but does not answer must not pile up poll
    // threads: while the last poll still runs, this tick's poll is skipped.
    if (FDataPoll && !FDataPoll->Finished()) {
        return;
    }
    // The finished poll's outcome is counted only when the next one starts, so a failure is logged
    // one tick late.
    if (FDataPoll) {
        NotePollOutcome(FDataPoll->Failure());
    }
    FDataPoll = std::make_unique<TDataPoll>(FDataServiceHost, FDataServicePort);
    // The closure keeps its own FAlive. Deliveries check Alive under its lock, so after
    // DropDataPollDeliveries no answer reaches the worker, and that call waits out a delivery in
    // progress.
    FDataPoll->SetOnPollData([this, alive = FAlive](void*, const std::string& dataStr) {
        std::lock_guard<std::mutex> lock(alive->Lock);
        if (alive->Alive) {
            ApplyDataServiceAnswer(dataStr);
        }
    });
    FDataPoll->Start();
}

void TServiceWorker::NotePollOutcome(const std::string& failure) {
    const std::string peer =
        "data service at " +
        HostPortText(FDataServiceHost, static_cast<uint16_t>(FDataServicePort));
    if (!failure.empty()) {
        FMetrics->CountPoll(false);
        // Only the first failure of a run is logged. For example, three failures then an answer
        // give "answering again after 3 failed polls" and reset the count.
        if (FFailedPolls++ == 0) {
            PostWebLog(peer + " failed: " + failure);
        }
    } else if (FFailedPolls > 0) {
        PostWebLog(peer + " answering again after " + std::to_string(FFailedPolls) +
                   (FFailedPolls == 1 ? " failed poll" : " failed polls"));
        FFailedPolls = 0;
    }
}

void TServiceWorker::DropDataPollDeliveries() {
    std::lock_guard<std::mutex> lock(FAlive->Lock);
    FAlive->Alive = false;
}

void TServiceWorker::StopDataPoll() {
    // The poll is cancelled by now; its delivery, if any, is dropped.
    FDataPoll.reset();
}

void TServiceWorker::ApplyDataServiceAnswer(const std::string& dataStr) {
    // An answer that is no whole document carries no reading: it sets no
    // value and logs no sample, and the poll counts as failed. A wrong value
    // kind throws, with the same effect.
    TDataPairList pairs;
    // Throwing makes the poll count as failed, as the comment above says; monitors are untouched.
    if (!pairs.FromJson(dataStr)) {
        throw EConvertError("the answer is no data document (" + std::to_string(dataStr.size()) +
                            " bytes)");
    }
    std::vector<int32_t> delivered;
    for (int i = 0; i < pairs.Count(); ++i) {
        const TDataPair* pair = pairs.Items(i);
        // Pairs whose MIndex names no monitor are skipped and left out of delivered.
        if (TMonitor* monitor = FMonitorList->MonitorByIndex(pair->MIndex())) {
            monitor->SetValue(pair->Value());
            delivered.push_back(pair->MIndex());
        }
    }
    FMetrics->CountPoll(true);
    FMetrics->NoteValues(delivered);
    if (FPublisher) {
        FPublisher->Offer(*FMonitorList, delivered);
    }
    if (FAlerts) {
        Notify(FAlerts->NotePoll(*FMonitorList, delivered, AlertNow()));
    }
    if (!FLogThread) {
        return;
    }
    // The samples stay in memory and the next poll writes them: a full disk
    // loses nothing while it lasts, but the owner must hear of it.
    try {
        FLogThread->AddEntry(*FMonitorList);
        FMetrics->CountDayFileWrite(true);
    } catch (const std::exception& e) {
        FMetrics->CountDayFileWrite(false);
        if (FAlerts) {
            Notify(FAlerts->NoteDayFiles(e.what(), AlertNow()));
        }
        // Logged once per run of failures, as with the polls; the success path logs the count and
        // resets it.
        if (FFailedSaves++ == 0) {
            PostWebLog(std::string("day files not written: ") + e.what());
        }
        return;
    }
    // The forwarders are woken only after the samples reached the day files.
    for (const auto& forwarder : FForwarders) {
        forwarder->Wake();
    }
    if (FAlerts) {
        // An empty text tells the alerts that the day files are written again.
        Notify(FAlerts->NoteDayFiles("", AlertNow()));
    }
    if (FFailedSaves > 0) {
        PostWebLog("day files written again after " + std::to_string(FFailedSaves) +
                   (FFailedSaves == 1 ? " failed save" : " failed saves"));
        FFailedSaves = 0;
    }
}

}  // namespace hox
