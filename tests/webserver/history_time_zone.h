// Runs a test program in Europe/Berlin time: local times then have offsets of
// +01:00 and +02:00 and two clock changes a year. POSIX only, like the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace hox::test {

class TBerlinTime : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
};

inline ::testing::Environment* const kBerlinTime =
    ::testing::AddGlobalTestEnvironment(new TBerlinTime);

}  // namespace hox::test
