// Runs the process's main-thread dispatcher on a thread of its own for all
// tests of a program, as the service's main thread runs it.
#pragma once

#include <thread>

#include <gtest/gtest.h>

#include "platform/thread.h"

namespace hox::test {

class DispatcherEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        thread_ = std::thread([] { MainThread().Run(); });
    }
    void TearDown() override {
        MainThread().Stop();
        thread_.join();
    }

  private:
    std::thread thread_;
};

}  // namespace hox::test
