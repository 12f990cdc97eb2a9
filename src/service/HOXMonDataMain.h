// THOXMonData: the service module. It takes the instance name from the command
// line, names the service after it, and keeps one web server thread running
// while the service runs. Constructed and destroyed on the main thread; the
// service handlers run on the service thread, one at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/service_host.h"
#include "webserver/uHOXDataWebserver.h"

namespace hox {

class THOXMonData : public TService {
  public:
    // ServiceCreate. params are the command-line parameters the host left.
    explicit THOXMonData(const std::vector<std::string>& params);
    // ServiceDestroy: stops the web server thread and joins every thread that
    // outlived an earlier stop.
    ~THOXMonData() override;

    // The instance name; empty when none was given.
    const std::string& InstanceName() const { return FName; }

    void ServiceStart() override { StartWebserver(); }
    void ServiceContinue() override { StartWebserver(); }
    void ServiceStop() override { StopWebserver(); }
    void ServicePause() override { StopWebserver(); }
    void ServiceAfterInstall(TServiceUnit& unit) override;

  private:
    void StartWebserver();
    void StopWebserver();
    void ReapFinished();

    std::string FName;
    std::unique_ptr<THOXDataWebserver> FHOXDataWebserver;
    // Threads that did not end within StopWebserver's wait: they finish on
    // their own and are joined once they have, at the latest on destruction.
    std::vector<std::unique_ptr<THOXDataWebserver>> FFinishing;
};

// The instance name switch: "name" in the runtime switch finder's forms.
constexpr const char* kNameSwitch = "name";

}  // namespace hox
