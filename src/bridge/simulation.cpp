/*
 * Drives a boiler model in place of the serial link. The constructor records each monitor's number
 * in the model's order, hands the monitors to TBoilerModel and publishes the first values. Run
 * then advances the model by the real time that has passed, scaled by FSpeed, and publishes again
 * each second.
 */
#include "bridge/simulation.h"

#include <chrono>
#include <memory>

#include "monitor/monitor_list.h"
#include "os/thread.h"

namespace hox::bridge {

namespace {

// Called before the monitors are moved into FModel. This relies on FIndexes being declared before
// FModel, because members are initialized in declaration order.
std::vector<int32_t> IndexesOf(const std::vector<sim::TSimMonitor>& monitors) {
    std::vector<int32_t> indexes;
    for (const sim::TSimMonitor& m : monitors) {
        indexes.push_back(m.MIndex);
    }
    return indexes;
}

}  // namespace

TSimulation::TSimulation(std::vector<sim::TSimMonitor> monitors, uint32_t seed, double speed,
                         TCurrentValues& values)
    : FIndexes(IndexesOf(monitors)),
      FModel(std::move(monitors), seed),
      FSpeed(speed),
      FValues(values) {
    Publish();
}

void TSimulation::Publish() {
    const auto now = TCurrentValues::TSteadyClock::now();
    for (size_t i = 0; i < FIndexes.size(); ++i) {
        FValues.Set(FIndexes[i], FModel.Raw(i), now);
    }
}

void TSimulation::Run(std::stop_token stop, TStopSleep& sleep) {
    using TSteadyClock = std::chrono::steady_clock;
    auto last = TSteadyClock::now();
    while (!sleep.SleepFor(stop, std::chrono::seconds(1))) {
        const auto now = TSteadyClock::now();
        // The step is measured rather than assumed to be one second. At speed 60, a wake-up after
        // 1.2 s advances the model 72 simulated seconds.
        FModel.Advance(std::chrono::duration<double>(now - last).count() * FSpeed);
        last = now;
        Publish();
    }
}

void WriteDemoMonitorlist(const std::string& file) {
    TMonitorList list;
    for (const sim::TSimMonitor& m : sim::DemoMonitors()) {
        auto monitor = std::make_unique<TMonitor>();
        monitor->SetMIndex(m.MIndex);
        monitor->SetName(m.Name);
        monitor->SetFactor(m.Factor);
        monitor->SetUnit(m.Unit);
        list.Add(std::move(monitor));
    }
    list.SaveToJsonFile(file);
}

}  // namespace hox::bridge
