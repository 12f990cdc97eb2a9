// TServiceWorker: the worker thread of the running service. It loads
// "settings.dat", "monitorlist.json" and the optional "hoxmondata.conf" from
// the program directory, serves HTTP through a TRequestHandler, runs the
// logging thread, starts a data poll every ten seconds, checks the alert
// rules after each and, when configured, hands the values to the MQTT
// publisher; tear-down releases all of it. The service module creates,
// terminates and destroys it; its web log lines come from the HTTP server's
// threads too, posted to the main thread without waiting for it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alerts/alert_engine.h"
#include "config/service_conf.h"
#include "http/http_server.h"
#include "logging/index_builder.h"
#include "logging/log_thread.h"
#include "webserver/metrics.h"

namespace hox {

class TAlertNotifier;
class TDataPoll;
class TForwarder;
class TMonitorList;
class TMqttPublisher;
class TRequestHandler;
class TSettings;

class TServiceWorker {
  public:
    using TOnWebLog = std::function<void(TServiceWorker* sender, const std::string& logText)>;

    // Path is the program directory with its trailing "/". The thread runs at
    // once unless Suspended; then Start runs it (assign the events first).
    TServiceWorker(bool suspended, std::string path);
    // Terminates the thread and joins it, however long that takes.
    ~TServiceWorker();
    TServiceWorker(const TServiceWorker&) = delete;
    TServiceWorker& operator=(const TServiceWorker&) = delete;

    void Start();
    // Asks the thread to end; it notices at once. Any thread.
    void Terminate();
    // Waits until the thread has finished its tear-down or the time is up;
    // true when it has finished. Any thread.
    bool WaitFor(std::chrono::milliseconds timeout);
    // What the thread is doing: "running", or the step of the tear-down it is
    // in, for the log line of a stop that takes long. Any thread.
    const char* Step() const { return FStep.load(); }

    // Where the data polls go; "127.0.0.1" and 9997 unless set before Start.
    void SetDataService(std::string host, int32_t port) {
        FDataServiceHost = std::move(host);
        FDataServicePort = port;
    }
    // The time between two polls, the first one after set-up included; ten
    // seconds unless set before Start.
    void SetPollInterval(std::chrono::milliseconds interval) { FPollInterval = interval; }
    // When the first poll is due, in place of one interval after set-up: a
    // worker that takes over from another keeps its rhythm. Set before Start.
    void SetFirstPoll(std::chrono::steady_clock::time_point due) { FFirstPoll = due; }
    // When the next poll is due; the epoch before the polls begin. Any thread.
    std::chrono::steady_clock::time_point NextPoll() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(FNextPoll.load()));
    }
    // The instance name (-name), which MQTT's client id and topics carry;
    // set before Start.
    void SetInstanceName(std::string name) { FInstanceName = std::move(name); }
    // The counters /metrics shows, shared with the workers before and after
    // this one; a worker without them keeps its own. Set before Start.
    void SetMetrics(std::shared_ptr<TServiceMetrics> metrics) { FMetrics = std::move(metrics); }

    // Set before Start; called on the process's main thread (see DoWebLog).
    void SetOnWebLog(TOnWebLog handler) { FOnWebLog = std::move(handler); }
    // Set before Start; called on the worker thread when settings.dat cannot
    // be read or names an impossible port: the thread ends, and so should the
    // service, with a failure status that the system's restart policy sees.
    // A monitor list of the wrong form ends the thread too, until a reload.
    // A web server that cannot start (a port in use, an hoxmondata.conf that
    // cannot be used) stays off, said every ten minutes, while the polls and
    // the day files go on.
    using TOnFailed = std::function<void(const std::string& reason)>;
    void SetOnFailed(TOnFailed handler) { FOnFailed = std::move(handler); }
    // Handed to every logging thread this thread starts.
    void SetOnProgramLog(TOnProgramLog handler) { FOnProgramLog = std::move(handler); }

    // Deliver to the events on the main thread and wait; unassigned events
    // return at once. Errors of the event travel back to the caller.
    void DoWebLog(const std::string& logText);

    // Has the thread re-read the TLS certificate and key and the users file
    // without closing the port, and waits for it. False, with nothing done,
    // when the thread does not serve or a configuration file has changed
    // since set-up: then the owner restarts it. Any thread but this one's.
    bool ReloadInPlace();

    // The port the server listens on; 0 before it listens and after set-up failed.
    uint16_t Port() const { return FPort.load(); }

    // The monitor list the worker keeps up to date; exists from set-up until
    // tear-down, while the server listens.
    const TMonitorList& MonitorList() const { return *FMonitorList; }

  private:
    // Hands a line to OnWebLog without waiting for the main thread, for
    // threads that must not wait (HTTP I/O, the poll's tick); lines keep their
    // order with those of DoWebLog.
    void PostWebLog(const std::string& logText) noexcept;
    void Execute();
    void SetUp();
    // Loads monitorlist.json; a file that is no JSON document leaves the list
    // empty and says so, one of the wrong form throws.
    void LoadMonitorList();
    // Starts what hoxmondata.conf enables; a file whose text has problems
    // is logged and enables nothing.
    void StartIntegrations(const TConfReading& reading);
    // Starts a forwarder per [[forward]] table of a usable hoxmondata.conf.
    void StartForwarders(const TConfReading& reading);
    void StopForwarders();
    // Makes the alert engine from the rules of a usable hoxmondata.conf and
    // the state file of the last run.
    void StartAlerts(const TConfReading& reading);
    // Makes the channels of [notify] (after the MQTT publisher) and sends
    // what the last run owes.
    void StartNotifier(const TConfReading& reading);
    // Logs the notifications that are due and hands them to the channels.
    // This thread and the main thread.
    void Notify(const std::vector<TAlertChange>& due);
    // Starts the web server with the [http] and [auth] of hoxmondata.conf.
    // One that fails stays off, with FWebServerFailure saying why; so does
    // one whose file has problems and names either section: it must not
    // serve without the login the owner may have asked for.
    void StartWebServer(uint16_t port, const TConfReading& conf);
    void RepeatWebServerFailure();
    void TickLoop();
    // The reload of ReloadInPlace, on this thread.
    bool Reload();
    // The bytes of the configuration files, as read at set-up.
    std::string ConfigurationBytes() const;
    void TearDown();
    void StartLogThread(const TLoggingConf& conf);
    void StopLogThread();
    void StartDataPoll();
    // Logs the start and the end of a run of failed polls, once each.
    void NotePollOutcome(const std::string& failure);
    void DropDataPollDeliveries();
    void StopDataPoll();
    // The intake of one poll's body, on the main thread.
    void ApplyDataServiceAnswer(const std::string& dataStr);

    const std::string FPath;
    std::unique_ptr<THttpServer> FHttp;  // null while the web server is off
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TMonitorList> FMonitorList;
    std::unique_ptr<TRequestHandler> FHandler;  // reads FSettings and FMonitorList
    TOnWebLog FOnWebLog;
    TOnFailed FOnFailed;
    TOnProgramLog FOnProgramLog;
    std::atomic<uint16_t> FPort = 0;

    std::string FInstanceName;
    std::shared_ptr<TServiceMetrics> FMetrics = std::make_shared<TServiceMetrics>();
    // Made in set-up, destroyed in tear-down after the last delivery.
    std::unique_ptr<TMqttPublisher> FPublisher;
    // Made in set-up when the configuration is usable; destroyed in
    // tear-down after the web server, whose /api/alerts reads it.
    std::unique_ptr<TAlertEngine> FAlerts;
    // Made after FPublisher, destroyed before it: it offers to it.
    std::unique_ptr<TAlertNotifier> FNotifier;
    // Made in set-up, destroyed first in tear-down; woken after each save of
    // the day files.
    std::vector<std::unique_ptr<TForwarder>> FForwarders;
    std::string FDataServiceHost = "127.0.0.1";
    int32_t FDataServicePort = 9997;
    // The thread waits this long between polls on FCv, which Terminate
    // signals, rather than waking every 20 ms: an end request is noticed at
    // once, and an idle service leaves the CPU alone.
    std::chrono::milliseconds FPollInterval{10000};
    THttpAccessSettings FAccess;      // of set-up
    std::string FConfigurationBytes;  // of set-up
    // Why the web server is off; empty while it serves. This thread only.
    std::string FWebServerFailure;
    std::chrono::steady_clock::time_point FWebServerFailureLogged;
    std::optional<std::chrono::steady_clock::time_point> FFirstPoll;
    std::atomic<std::chrono::steady_clock::rep> FNextPoll = 0;
    // Owned by this thread; a new poll starts only when the last one ended.
    std::unique_ptr<TDataPoll> FDataPoll;
    int FFailedPolls = 0;  // in a row, up to the last poll looked at
    std::unique_ptr<TLogThread> FLogThread;
    std::unique_ptr<TIndexBuilder> FIndexBuilder;  // indexes the day files of past days
    // Whether FLogThread runs, for request threads, which must not touch
    // the object itself while this thread creates or destroys it.
    std::atomic<bool> FLogThreadRunning = false;
    // A string literal; see Step.
    std::atomic<const char*> FStep = "running";
    // Shared with the polls' deliveries, which run on the main thread: once
    // tear-down has cleared Alive, a late delivery is dropped, and clearing
    // it waits for a delivery being applied.
    struct TAliveToken {
        std::mutex Lock;
        bool Alive = true;
    };
    std::shared_ptr<TAliveToken> FAlive = std::make_shared<TAliveToken>();
    // Saves of the day files that failed in a row; main thread only.
    int FFailedSaves = 0;

    std::mutex FMu;
    std::condition_variable FCv;    // wakes the poll wait and WaitFor
    bool FTerminated = false;       // guarded by FMu
    bool FFinished = false;         // guarded by FMu; set after tear-down
    bool FReloadAsked = false;      // guarded by FMu
    std::optional<bool> FReloaded;  // guarded by FMu: the answer to the last ask
    std::jthread FThread;           // joinable from Start until the destructor
};

}  // namespace hox
