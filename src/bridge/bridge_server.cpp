/*
 * Implements the bridge's service module. The constructor fixes the service names from the
 * instance name. ServiceStart loads settings.dat and monitorlist.json from the program directory,
 * prepares either the simulation or the serial link, starts the HTTP server and then a thread that
 * runs the prepared source. Both sources write into FValues, which Answer turns into JSON on each
 * GET /. ServiceStop ends the source thread before the server, and the destructor calls it as
 * well.
 */
#include "bridge/bridge_server.h"

#include <utility>
#include <vector>

#include "bridge/serial_settings.h"
#include "bridge/subscription.h"
#include "formats/text.h"
#include "os/errors.h"
#include "os/thread.h"

namespace hox::bridge {

void BridgeLog(const std::string& text) {
    ServiceLog("hoxmon-comsvr: " + text);
}

TServiceNames BridgeServiceNames() {
    TServiceNames names;
    names.Program = "hoxmon-comsvr";
    names.ServiceThread = "comsvr-service";
    names.ManagerThread = "comsvr-scm";
    names.EventSource = kBridgeServiceName;
    return names;
}

// On Windows an instance name extends both names; for example, -name b gives HOXMonComSvr_b and
// HOX-Mon-ComSvr(b).
TBridgeServer::TBridgeServer(TBridgeOptions options)
    : TService("hoxmon-comsvr", "hoxmon-comsvr"), FOptions(std::move(options)) {
    SetStartStopOnly(true);
#ifdef _WIN32
    SetName(kBridgeServiceName);
    SetDisplayName("HOX-Mon-ComSvr");
    if (!FOptions.Name.empty()) {
        SetName(Name() + "_" + FOptions.Name);
        SetDisplayName(DisplayName() + "(" + FOptions.Name + ")");
    }
#endif
}

// Params holds the options without -name, so -name and its value are pushed first here.
void TBridgeServer::ServiceAfterInstall(TServiceUnit& unit) {
    if (!FOptions.Name.empty()) {
        unit.ExecStart.push_back("-name");
        unit.ExecStart.push_back(FOptions.Name);
    }
    unit.ExecStart.insert(unit.ExecStart.end(), FOptions.Params.begin(), FOptions.Params.end());
    // hoxmondata polls the bridge from its start on.
    unit.Before.push_back(std::string(kDataServiceName) +
                          (FOptions.Name.empty() ? "" : "_" + FOptions.Name));
}

// Stopping here joins the source thread, which uses this object, before the members it reads are
// destroyed.
TBridgeServer::~TBridgeServer() {
    ServiceStop();
}

void TBridgeServer::ServiceStart() {
    TSettings settings;
    settings.LoadFromFile(ProgramDir() + "settings.dat");
    TMonitorList monitors;
    monitors.LoadFromJsonFile(ProgramDir() + "monitorlist.json");

    // The -simulate switch or the simulation setting in settings.dat is enough to choose the
    // simulation.
    const bool simulate = FOptions.Simulate || settings.ServiceComSimulation();
    if (simulate) {
        PrepareSimulation(monitors);
    } else {
        PrepareLink(settings, monitors);
    }
    // If PrepareLink throws, the service fails before the server or any thread starts. Until the
    // first frame arrives, GET / is answered with no values.
    StartServer();
    // Only one of FSimulation and FLink was emplaced by the branch above, and the lambda runs
    // whichever one holds a value.
    FSource =
        StartNamedThread(simulate ? "comsvr-sim" : "comsvr-serial", [this](std::stop_token stop) {
            if (FSimulation) {
                FSimulation->Run(stop, FSourceSleep);
            } else {
                FLink->Run(stop, FSourceSleep);
            }
        });
}

// Waking the sleep lets a source waiting between port retries see the stop at once. Assigning an
// empty jthread joins the old one, so the link's cancel and close finish before the server stops.
void TBridgeServer::ServiceStop() {
    FSource.request_stop();
    FSourceSleep.Wake();
    FSource = {};
    FServer.Stop();
}

void TBridgeServer::StartServer() {
    FServer.SetPort(FOptions.ListenPort);
    // Only the literal "localhost" is mapped for binding; any other host is passed on as given.
    FServer.SetBindAddress(FOptions.ListenHost == "localhost" ? "127.0.0.1" : FOptions.ListenHost);
    FServer.SetHandler([this](const THttpRequestInfo& request, THttpResponseInfo& response) {
        Answer(request, response);
    });
    // Every answer comes from memory.
    FServer.SetQuickTest([](const THttpRequestInfo&) { return true; });
    FServer.SetLogHandler([](const std::string& text) { BridgeLog("http: " + text); });
    FServer.Start();
    BridgeLog("answering GET / on http://" + HostPortText(FOptions.ListenHost, FServer.Port()) +
              "/" +
              (IsLoopbackHost(FOptions.ListenHost) ? " (local clients only)" : " (every client)"));
}

// Only "/" exists, and POST gets 405. Any other method gets the document, which leaves out values
// older than MaxAge (120000 ms by default).
void TBridgeServer::Answer(const THttpRequestInfo& request, THttpResponseInfo& response) const {
    if (request.Document != "/") {
        response.SetResponseNo(404);
        return;
    }
    if (request.Method == "POST") {
        response.SetResponseNo(405);
        response.AddHeader("Allow", "GET, HEAD");
        return;
    }
    response.ContentType = "application/json";
    response.ContentText = FValues.Document(TCurrentValues::TSteadyClock::now(), FOptions.MaxAge);
}

// An empty monitor list falls back to the demo monitors, so the simulation always has something to
// send.
void TBridgeServer::PrepareSimulation(const TMonitorList& monitors) {
    std::vector<sim::TSimMonitor> simulated = sim::MonitorsOf(monitors);
    if (simulated.empty()) {
        simulated = sim::DemoMonitors();
        BridgeLog("monitorlist.json lists no monitors: simulating the " +
                  std::to_string(simulated.size()) + " demo monitors");
    }
    BridgeLog("simulating a boiler with " + std::to_string(simulated.size()) + " monitors (seed " +
              std::to_string(FOptions.Seed) + "); no serial port is opened");
    FSimulation.emplace(std::move(simulated), FOptions.Seed, FOptions.Speed, FValues);
}

// Notes are only logged. Each problem is logged before the EError, which ends the start. A
// subscription with no monitors is only logged, and the link still runs.
void TBridgeServer::PrepareLink(const TSettings& settings, TMonitorList& monitors) {
    const TSerialSetup setup = SerialSetupOf(settings);
    for (const std::string& note : setup.Notes) {
        BridgeLog("note: " + note);
    }
    if (!setup.Problems.empty()) {
        for (const std::string& problem : setup.Problems) {
            BridgeLog("settings.dat: " + problem);
        }
        throw EError("the serial settings in " + settings.Filename() +
                     " cannot be used (see above)");
    }
    TSubscription subscription = SubscribeAll(monitors);
    for (const std::string& warning : subscription.Warnings) {
        BridgeLog(warning);
    }
    if (subscription.Count == 0) {
        BridgeLog("monitorlist.json names no monitor to subscribe: the boiler will send no values");
    }
    TLinkOptions link;
    link.Serial = setup.Config;
    link.SubscribeCommand = subscription.Command;
    link.CancelCommand = subscription.Cancel;
    link.SubscribedCount = subscription.Count;
    link.RetryInterval = FOptions.Retry;
    link.SilenceTimeout = FOptions.Silence;
    link.LogFrames = settings.ComLog();
    FLink.emplace(std::move(link), FValues, BridgeLog);
}

}  // namespace hox::bridge
