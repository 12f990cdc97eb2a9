// The simulated boiler: in place of the serial link, produces plausible values
// for every monitor once a second. Run owns the model and runs on one thread
// of its own until asked to stop.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "bridge/boiler_model.h"
#include "bridge/current_values.h"
#include "os/thread.h"

namespace hox::bridge {

class TSimulation {
  public:
    // Publishes the first values at once. speed: simulated seconds per real
    // second.
    TSimulation(std::vector<sim::TSimMonitor> monitors, uint32_t seed, double speed,
                TCurrentValues& values);

    // Publishes new values every second until stop is requested; the one who
    // requests it wakes sleep.
    void Run(std::stop_token stop, TStopSleep& sleep);

  private:
    void Publish();

    std::vector<int32_t> FIndexes;  // the monitor numbers, in the model's order
    sim::TBoilerModel FModel;
    double FSpeed;
    TCurrentValues& FValues;
};

// Writes the demo monitors (sim::DemoMonitors) as a monitorlist.json file;
// throws EInOutError.
void WriteDemoMonitorlist(const std::string& file);

}  // namespace hox::bridge
