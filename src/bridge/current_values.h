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
    using Clock = std::chrono::steady_clock;

    // Takes the entries of a value frame (without its "{", as
    // TDataPairList::SetBytes reads it); returns how many numbers it set.
    int ApplyValueFrame(std::string_view frame, Clock::time_point now);
    void Set(int32_t index, double value, Clock::time_point now);

    // The data-service document ({"Data":[...]}) of the values that arrived
    // within maxAge before now, in the order their numbers first arrived.
    std::string Document(Clock::time_point now, Clock::duration maxAge) const;

  private:
    struct TEntry {
        int32_t MIndex;
        double Value;
        Clock::time_point At;
    };

    mutable std::mutex mu_;
    std::vector<TEntry> entries_;  // one per monitor number, guarded by mu_
};

}  // namespace hox::bridge
