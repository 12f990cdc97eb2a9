#include "bridge/simulation.h"

#include <chrono>

#include "platform/thread.h"

namespace hox::bridge {

namespace {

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
    : indexes_(IndexesOf(monitors)),
      model_(std::move(monitors), seed),
      speed_(speed),
      values_(values) {
    Publish();
}

void TSimulation::Publish() {
    const auto now = TCurrentValues::Clock::now();
    for (size_t i = 0; i < indexes_.size(); ++i) {
        values_.Set(indexes_[i], model_.Raw(i), now);
    }
}

void TSimulation::Run(std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    while (!SleepFor(stop, std::chrono::seconds(1))) {
        const auto now = Clock::now();
        model_.Advance(std::chrono::duration<double>(now - last).count() * speed_);
        last = now;
        Publish();
    }
}

}  // namespace hox::bridge
