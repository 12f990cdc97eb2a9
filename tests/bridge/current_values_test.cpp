// The values the bridge serves: taken from value frames, renewed by later
// frames, left out once they are older than the allowed age.
#include "bridge/current_values.h"

#include <string>

#include <gtest/gtest.h>

namespace hox::bridge {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;
using TSteadyClock = TCurrentValues::TSteadyClock;

TEST(CurrentValuesTest, FramesRenewAndAge) {
    TCurrentValues values;
    const TSteadyClock::time_point t0{};
    // Monitor 12 = 655 / 10, monitor 200 = 0xFFFE / 10, monitor 40 = 0x8000 / 10.
    EXPECT_EQ(values.ApplyValueFrame(
                  "MD\x0F\x00\x08\x00\x0C\x02\x8F\x08\x00\xC8\xFF\xFE\x08\x00\x28\x80\x00"s, t0),
              3);
    EXPECT_EQ(values.Document(t0, 10s),
              R"({"Data":[{"Index":12,"Wert":65.5},{"Index":200,"Wert":6553.4},)"
              R"({"Index":40,"Wert":3276.8}]})");

    // Later frames change values in place; the order stays that of arrival.
    EXPECT_EQ(values.ApplyValueFrame("MD\x05\x00\x08\x00\x28\x00\x01"s, t0 + 8s), 1);
    EXPECT_EQ(values.Document(t0 + 8s, 10s),
              R"({"Data":[{"Index":12,"Wert":65.5},{"Index":200,"Wert":6553.4},)"
              R"({"Index":40,"Wert":0.1}]})");
    EXPECT_EQ(values.Document(t0 + 12s, 10s), R"({"Data":[{"Index":40,"Wert":0.1}]})");
    EXPECT_EQ(values.Document(t0 + 19s, 10s), R"({"Data":[]})");

    // Frames that hold no entry change nothing.
    EXPECT_EQ(values.ApplyValueFrame("MD\x04\x00\x08\x00\x0C\x02"s, t0 + 20s), 0);
    EXPECT_EQ(values.ApplyValueFrame("IM\x01\x00x"s, t0 + 20s), 0);
    EXPECT_EQ(values.Document(t0 + 20s, 10s), R"({"Data":[]})");

    values.Set(-5, 21.5, t0 + 20s);
    EXPECT_EQ(values.Document(t0 + 20s, 10s), R"({"Data":[{"Index":-5,"Wert":21.5}]})");
}

}  // namespace
}  // namespace hox::bridge
