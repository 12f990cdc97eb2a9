// The sleep that a stop ends, on every system: built into the Linux tests and
// the Windows ones run under Wine.
#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "os/thread.h"

namespace hox {
namespace {

// A stop ends an hour's sleep whether it comes before or during the sleep;
// the rounds give the stop many chances to fall between the sleeper's check
// and its wait. A lost wake-up hangs the test. Woken through a
// std::stop_callback instead, MinGW's libstdc++ hung the sleeper for good
// within a few thousand rounds under Wine.
TEST(StopSleep, AStopEndsTheSleepRoundAfterRound) {
    TStopSleep sleep;
    std::stop_source unstopped;
    EXPECT_FALSE(sleep.SleepFor(unstopped.get_token(), std::chrono::milliseconds(1)));
    for (int round = 0; round < 2000; ++round) {
        std::atomic<bool> stopSeen = false;
        std::jthread sleeper(
            [&](std::stop_token stop) { stopSeen = sleep.SleepFor(stop, std::chrono::hours(1)); });
        if (round % 2 == 0) {
            std::this_thread::yield();
        }
        sleeper.request_stop();
        sleep.Wake();
        sleeper.join();
        ASSERT_TRUE(stopSeen) << "round " << round;
    }
}

}  // namespace
}  // namespace hox
