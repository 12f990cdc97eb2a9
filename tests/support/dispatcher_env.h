// Runs the process's main-thread dispatcher on a thread of its own for all
// tests of a program, as the service's main thread runs it. Including this
// header registers it, once per program however many test files include it:
// two threads running the one queue would break its order.
#pragma once

#include <thread>

#include <gtest/gtest.h>

#include "os/thread.h"

namespace hox::test {

class TDispatcherEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        FThread = std::thread([] { MainThread().Run(); });
    }
    void TearDown() override {
        MainThread().Stop();
        FThread.join();
    }

  private:
    std::thread FThread;
};

inline ::testing::Environment* const kDispatcherEnvironment =
    ::testing::AddGlobalTestEnvironment(new TDispatcherEnvironment);

}  // namespace hox::test
