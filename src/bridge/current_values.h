// The latest value of every monitor number with the time it arrived: written
// by the value source (serial link or simulation), served by the HTTP threads.
// Safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hox::bridge {

class TCurrentValues {
  public:
    using TSteadyClock = std::chrono::steady_clock;

    // Takes the entries of a value frame (without its "{", as TakeValueFrame
    // reads it); returns how many numbers it set.
    int ApplyValueFrame(std::string_view frame, TSteadyClock::time_point now);
    void Set(int32_t index, double value, TSteadyClock::time_point now);

    // The data-service document ({"Data":[...]}) of the values that arrived
    // within maxAge before now, in the order their numbers first arrived.
    std::string Document(TSteadyClock::time_point now, TSteadyClock::duration maxAge) const;

  private:
    struct TEntry {
        int32_t MIndex;
        double Value;
        TSteadyClock::time_point At;
    };

    mutable std::mutex FMutex;
    std::vector<TEntry> FEntries;  // one per monitor number, guarded by FMutex
};

}  // namespace hox::bridge
