// hoxmon-comsvr's service module: reads settings.dat and monitorlist.json of
// the program directory, answers GET / with the latest values and runs the
// value source (the serial link or the simulation) on a thread of its own.
// Constructed and destroyed on the main thread; the service host calls
// ServiceStart and ServiceStop on its service thread.
#pragma once

#include <optional>
#include <string>
#include <thread>

#include "bridge/bridge_options.h"
#include "bridge/current_values.h"
#include "bridge/serial_link.h"
#include "bridge/simulation.h"
#include "config/settings.h"
#include "host/service_host.h"
#include "http/http_server.h"
#include "monitor/monitor_list.h"
#include "os/thread.h"

namespace hox::bridge {

// Writes one line "hoxmon-comsvr: TEXT" to the service log. Any thread.
void BridgeLog(const std::string& text);

// The names the service host shows the program by.
TServiceNames BridgeServiceNames();

// The Windows services of the bridge and of hoxmondata, each followed by
// "_NAME" for an instance; hoxmondata starts after the bridge of its instance.
constexpr const char* kBridgeServiceName = "HOXMonComSvr";
constexpr const char* kDataServiceName = "HOXMonData";

class TBridgeServer final : public TService {
  public:
    explicit TBridgeServer(TBridgeOptions options);
    ~TBridgeServer() override;

    // Reads the files, starts the server and the value source. Throws: the
    // program ends.
    void ServiceStart() override;
    // The value source stops (and cancels the subscription) before the server.
    void ServiceStop() override;
    // Windows: the instance name and the bridge's options on the service's
    // command line, and hoxmondata's service of the instance after it.
    void ServiceAfterInstall(TServiceUnit& unit) override;

  private:
    void StartServer();
    void Answer(const THttpRequestInfo& request, THttpResponseInfo& response) const;
    void PrepareSimulation(const TMonitorList& monitors);
    void PrepareLink(const TSettings& settings, TMonitorList& monitors);

    const TBridgeOptions FOptions;
    TCurrentValues FValues;
    THttpServer FServer;
    std::optional<TSerialLink> FLink;
    std::optional<TSimulation> FSimulation;
    TStopSleep FSourceSleep;  // FSource's waits; ServiceStop wakes them
    std::jthread FSource;     // runs FLink or FSimulation; declared after them
};

}  // namespace hox::bridge
