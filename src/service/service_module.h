// TServiceModule: the service module. It takes the instance name and the data
// service's address from the command line, names the service after the
// instance, and keeps one web server thread running while the service runs.
// Constructed and destroyed on the main thread; the service handlers run on
// the service thread, one at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/service_host.h"
#include "service/service_worker.h"

namespace hox {

// What the module takes from the command-line parameters the host left.
struct TServiceParams {
    std::string Name;  // the instance name; empty when none was given
    // Where the data polls go: -comsvr HOST:PORT.
    std::string ComSvrHost = "127.0.0.1";
    int32_t ComSvrPort = 9997;
    bool ComSvrGiven = false;  // -comsvr was on the command line
};

// Parses "-name NAME" (in the switch finder's forms) and "-comsvr HOST:PORT"
// (HOST a name, an IPv4 address or a bracketed IPv6 address; PORT 1 to
// 65535). With strict, anything else and a malformed address throw
// hox::EError; without, they are ignored.
TServiceParams ParseModuleParams(std::vector<std::string> params, bool strict);

class TServiceModule : public TService {
  public:
    // ServiceCreate. params are the command-line parameters the host left
    // (checked beforehand with ParseModuleParams).
    explicit TServiceModule(const std::vector<std::string>& params);
    // ServiceDestroy: stops the web server thread and joins every thread that
    // outlived an earlier stop.
    ~TServiceModule() override;

    // The instance name; empty when none was given.
    const std::string& InstanceName() const { return FParams.Name; }
    const std::string& ComSvrHost() const { return FParams.ComSvrHost; }
    int32_t ComSvrPort() const { return FParams.ComSvrPort; }

    void ServiceStart() override { StartWorker(); }
    void ServiceContinue() override { StartWorker(); }
    // Returns once every web server thread has ended: a stopped service has
    // closed its port and written its day files, which the service manager
    // and an installer replacing the program rely on.
    void ServiceStop() override;
    void ServicePause() override { StopWorker(); }
    // Re-reads the TLS certificate and key and the users file in place, the
    // port staying open, when the configuration files are as they were;
    // otherwise restarts the web server thread, which reads them afresh,
    // unless hoxmondata.conf cannot be used: then nothing changes but a log
    // line that says why.
    void ServiceReload() override;
    void ServiceAfterInstall(TServiceUnit& unit) override;

  private:
    // firstPoll: when the new worker's first poll is due; one interval after
    // its set-up when none.
    void StartWorker(std::optional<std::chrono::steady_clock::time_point> firstPoll = {});
    void StopWorker();
    void ReapFinished();
    // Waits until worker has ended, saying in the log every few seconds
    // which step of its tear-down it is in.
    void WaitToTheEnd(TServiceWorker& worker);

    TServiceParams FParams;
    // Counted across reloads, from the process's start.
    std::shared_ptr<TServiceMetrics> FMetrics = std::make_shared<TServiceMetrics>();
    std::unique_ptr<TServiceWorker> FWorker;
    // Threads that did not end within StopWorker's wait: they finish on
    // their own and are joined once they have, at the latest on destruction.
    std::vector<std::unique_ptr<TServiceWorker>> FFinishing;
};

// The names the service host shows the program by: its threads, its event
// source and its service account.
TServiceNames HOXMonDataServiceNames();

// The instance name switch: "name" in the runtime switch finder's forms.
constexpr const char* kNameSwitch = "name";
// The data service's address: "comsvr" with a value, in the same forms.
constexpr const char* kComSvrSwitch = "comsvr";
// The Windows service of hoxmon-comsvr, followed by "_NAME" for an instance.
constexpr const char* kComSvrServiceName = "HOXMonComSvr";

}  // namespace hox
