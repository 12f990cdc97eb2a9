// The simulated boiler: the roles of its monitors, a plausible plant over
// simulated days, and the raw values of its document.
#include "bridge/boiler_model.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/monitor_list.h"

namespace hox::bridge::sim {
namespace {

using TRole = TBoilerModel::TRole;

TEST(BoilerModelTest, RolesFollowUnitAndOrder) {
    // Ten monitors, one of them with an unknown unit 9. Degree monitors take boiler, flue gas,
    // buffer top, middle, bottom, outside and flow in the order they appear. The first pump is the
    // heating pump, and the unknown unit gives Other.
    const std::vector<TSimMonitor> monitors = {
        {20, "a", 0.1, TUnit::Degree},       {21, "b", 1, TUnit::Pump},
        {22, "c", 1, TUnit::Degree},         {23, "d", 1, TUnit::Door},
        {24, "e", 1, static_cast<TUnit>(9)}, {25, "f", 0.1, TUnit::Degree},
        {26, "g", 0.1, TUnit::Degree},       {27, "h", 0.1, TUnit::Degree},
        {28, "i", 0.1, TUnit::Degree},       {29, "j", 0.1, TUnit::Degree},
    };
    TBoilerModel model(monitors, 1);
    const std::vector<TRole> expected = {
        TRole::Boiler,    TRole::HeatingPump,  TRole::FlueGas,      TRole::Door,    TRole::Other,
        TRole::BufferTop, TRole::BufferMiddle, TRole::BufferBottom, TRole::Outside, TRole::Flow};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(model.Role(i), expected[i]) << "monitor " << i;
}

// A simulated day stays within what a real plant shows, and everything that
// should switch does.
TEST(BoilerModelTest, ADayIsPlausible) {
    // Three seeds, so the ranges hold for more than one random course of the day.
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TBoilerModel model(DemoMonitors(), seed);
        // One set of distinct values per monitor, used after the day to check that every monitor
        // moved.
        std::vector<std::set<double>> seen(model.Count());
        for (int minute = 0; minute < 24 * 60; ++minute) {
            // 1440 steps of 60 simulated seconds make one day.
            model.Advance(60.0);
            for (size_t i = 0; i < model.Count(); ++i) {
                const double v = model.Real(i);
                seen[i].insert(v);
                switch (model.Role(i)) {
                    case TRole::Boiler:
                    case TRole::BufferTop:
                    case TRole::BufferMiddle:
                    case TRole::BufferBottom:
                        EXPECT_GE(v, 15.0);
                        EXPECT_LE(v, 95.0);
                        break;
                    case TRole::FlueGas:
                        EXPECT_GE(v, 20.0);
                        EXPECT_LE(v, 250.0);
                        break;
                    case TRole::Outside:
                        EXPECT_GE(v, -20.0);
                        EXPECT_LE(v, 30.0);
                        break;
                    case TRole::Oxygen:
                        EXPECT_GE(v, 0.0);
                        EXPECT_LE(v, 21.0);
                        break;
                    case TRole::LoadPump:
                        // The load pump may report 0 to 3; heating pump and door only 0 or 1.
                        EXPECT_TRUE(v == 0 || v == 1 || v == 2 || v == 3);
                        break;
                    case TRole::HeatingPump:
                    case TRole::Door:
                        EXPECT_TRUE(v == 0 || v == 1);
                        break;
                    // Other roles have no range checked here.
                    default:
                        break;
                }
            }
        }
        // A monitor that showed a single value all day fails here.
        for (size_t i = 0; i < model.Count(); ++i)
            EXPECT_GT(seen[i].size(), 1u) << "monitor " << i << " never changed";
    }
}

TEST(BoilerModelTest, BufferChargesWhileTheFireBurns) {
    TBoilerModel model(DemoMonitors(), 7);
    // Real(2) must rise by more than 1 within 900 simulated seconds from the start with seed 7.
    const double before = model.Real(2);
    model.Advance(900.0);
    EXPECT_GT(model.Real(2), before + 1.0);
}

// The door sends 1 for closed: shut most of the day, open now and then for
// refuelling.
TEST(BoilerModelTest, DoorIsClosedMostOfTheTime) {
    TBoilerModel model(DemoMonitors(), 4);
    // Count() marks "no door found"; the assertion below stops the test if no monitor has the Door
    // role.
    size_t door = model.Count();
    for (size_t i = 0; i < model.Count(); ++i)
        if (model.Role(i) == TRole::Door)
            door = i;
    ASSERT_LT(door, model.Count());
    // The door starts closed, which it reports as 1.
    EXPECT_EQ(model.Real(door), 1.0);
    int open = 0;
    const int day = 24 * 3600;
    // One-second steps for a whole day, counting each second the door reads 0.
    for (int second = 0; second < day; ++second) {
        model.Advance(1.0);
        open += model.Real(door) == 0.0;
    }
    EXPECT_GT(open, 0);
    // Open for fewer than 86400 / 20 = 4320 seconds, under five percent of the day.
    EXPECT_LT(open, day / 20);
}

// "Pufferladung" of the demo's monitor list is the buffer's charge: 0 to 100
// percent, rising while the fire burns and falling while it is out. Another
// percentage stays the oxygen.
TEST(BoilerModelTest, DemoBufferChargeFollowsTheFire) {
    TMonitorList demo;
    // Loads the demo list from the source tree; MonitorsOf turns its monitors into simulator
    // entries.
    demo.LoadFromJsonFile(std::string(HOX_SOURCE_DIR) + "/demo/monitorlist.json");
    std::vector<TSimMonitor> monitors = MonitorsOf(demo);
    // The fire switch and the oxygen percentage are appended last, so they sit at size − 2 and
    // size − 1.
    monitors.push_back({60, "Feuer", 1.0, TUnit::Switch});
    monitors.push_back({61, "Sauerstoff", 0.1, TUnit::Percent});
    size_t charge = monitors.size();
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].MIndex == 23)
            charge = i;
    ASSERT_LT(charge, monitors.size()) << "the demo list has no monitor 23";
    ASSERT_EQ(monitors[charge].Unit, TUnit::Percent);
    const size_t fire = monitors.size() - 2;
    const size_t oxygen = monitors.size() - 1;

    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TBoilerModel model(monitors, seed);
        // Two Percent monitors must get different roles: monitor 23 is the buffer charge, the
        // appended one oxygen.
        EXPECT_EQ(model.Role(charge), TRole::BufferCharge);
        EXPECT_EQ(model.Role(oxygen), TRole::Oxygen);
        double whileBurning = 0.0, whileOut = 0.0;
        // Two simulated days in one-minute steps.
        for (int minute = 0; minute < 2 * 24 * 60; ++minute) {
            // The fire state is read before the step, so each minute's change in charge counts
            // toward the state it started in.
            const bool burning = model.Real(fire) == 1.0;
            const double before = model.Real(charge);
            model.Advance(60.0);
            const double after = model.Real(charge);
            EXPECT_GE(after, 0.0);
            EXPECT_LE(after, 100.0);
            (burning ? whileBurning : whileOut) += after - before;
        }
        // Summed over both days, the charge must have risen while burning and fallen while out.
        EXPECT_GT(whileBurning, 0.0);
        EXPECT_LT(whileOut, 0.0);
    }
}

TEST(BoilerModelTest, DocumentCarriesRawValues) {
    TBoilerModel model(DemoMonitors(), 5);
    TDataPairList pairs;
    // The model's document is parsed like a real one, so each pair carries the raw, unscaled
    // value.
    pairs.FromJson(model.Document());
    ASSERT_EQ(pairs.Count(), static_cast<int>(model.Count()));
    for (int i = 0; i < pairs.Count(); ++i) {
        // Pairs come out in model order, with MIndex running from 1 upward.
        EXPECT_EQ(pairs.Items(i)->MIndex(), i + 1);
        EXPECT_EQ(pairs.Items(i)->Value(), model.Raw(static_cast<size_t>(i)));
    }
    // The boiler starts at 65.5 degrees, sent as 655 with Faktor 0.1.
    EXPECT_EQ(pairs.Items(0)->Value(), 655);
}

}  // namespace
}  // namespace hox::bridge::sim
