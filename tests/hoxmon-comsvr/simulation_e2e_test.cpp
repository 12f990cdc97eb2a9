// The program's simulation mode: the real hoxmon-comsvr answering on a free
// port without a serial port.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comsvr_child.h"
#include "config/settings.h"
#include "http/http_client.h"
#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"
#include "support/monitors.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TComsvrChild;

// A program directory under /tmp, removed afterwards.
class SimulationProgramTest : public ::testing::Test {
  protected:
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args = {"-dir", FDir, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    test::TempDir FTemp;
    std::string FDir = FTemp.Path();
};

TEST_F(SimulationProgramTest, AnswersTheDemoDocument) {
    TComsvrChild sim(Args({"--simulate", "--seed", "3"}));
    const uint16_t port = sim.Port();
    ASSERT_NE(port, 0) << sim.Log();
    TDataPairList pairs;
    pairs.FromJson(HttpGet("127.0.0.1", port, "/"));
    ASSERT_EQ(pairs.Count(), 12);
    EXPECT_EQ(pairs.Items(0)->MIndex(), 1);
    EXPECT_EQ(pairs.Items(11)->MIndex(), 12);
    EXPECT_THROW(HttpGet("127.0.0.1", port, "/other"), EHttpClientError);
    // Bound to 127.0.0.1 alone: another address of the machine is refused.
    try {
        HttpGet("127.0.0.2", port, "/");
        ADD_FAILURE() << "answered on 127.0.0.2";
    } catch (const EHttpClientError& e) {
        EXPECT_EQ(e.StatusCode(), 0) << e.what();
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(), 0) << sim.Log();
}

// The monitors of monitorlist.json; ServiceComSimulation in settings.dat
// chooses the simulation as --simulate does.
TEST_F(SimulationProgramTest, SimulatesTheMonitorsOfTheList) {
    {
        TMonitorList list;
        for (int32_t index : {40, 41}) {
            test::AddMonitor(list, index, "", TUnit::Degree, 0.1, 0.0);
        }
        list.SaveToJsonFile(FDir + "/monitorlist.json");
        TSettings settings;
        settings.SetComport("COM1");  // not opened, so not a problem
        settings.SetServiceComSimulation(true);
        settings.SaveToFile(FDir + "/settings.dat");
    }
    TComsvrChild sim(Args({}));
    const uint16_t port = sim.Port();
    ASSERT_NE(port, 0) << sim.Log();
    TDataPairList pairs;
    pairs.FromJson(HttpGet("127.0.0.1", port, "/"));
    ASSERT_EQ(pairs.Count(), 2);
    EXPECT_EQ(pairs.Items(0)->MIndex(), 40);
    EXPECT_EQ(pairs.Items(1)->MIndex(), 41);
    EXPECT_NE(sim.Log().find("no serial port is opened"), std::string::npos) << sim.Log();
}

TEST_F(SimulationProgramTest, WritesTheDemoMonitorlist) {
    TComsvrChild writer({"--write-monitorlist", FDir + "/monitorlist.json"});
    EXPECT_EQ(writer.Wait(), 0) << writer.Log();
    TMonitorList list;
    list.LoadFromJsonFile(FDir + "/monitorlist.json");
    ASSERT_EQ(list.Count(), 12);
    EXPECT_EQ(list.Items(0)->Name(), "Kesseltemperatur");
    EXPECT_EQ(list.Items(5)->Name(), "Außentemperatur");
    EXPECT_EQ(list.Items(0)->Factor(), 0.1);
    EXPECT_EQ(list.Items(0)->Unit(), TUnit::Degree);
}

// SIGTERM and SIGINT stop it, each named in the log; the other signals keep
// their default action, which ends it.
TEST_F(SimulationProgramTest, StopSignalsAndOthers) {
    for (int sig : {SIGTERM, SIGINT}) {
        const std::string name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        TComsvrChild sim(Args({"--simulate"}));
        ASSERT_NE(sim.Port(), 0) << sim.Log();
        sim.Signal(sig);
        EXPECT_EQ(sim.Wait(), 0) << sim.Log();
        const std::string log = sim.Log();
        const size_t starting = log.find(" hoxmon-comsvr: starting in " + FTemp.Dir() + "\n");
        const size_t stopping = log.find(" hoxmon-comsvr: stopping on " + name + "\n");
        ASSERT_NE(starting, std::string::npos) << log;
        ASSERT_NE(stopping, std::string::npos) << log;
        EXPECT_LT(starting, stopping) << log;
        EXPECT_TRUE(log.ends_with(" hoxmon-comsvr: stopped\n")) << log;
    }
    for (int sig : {SIGHUP, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(sig);
        TComsvrChild sim(Args({"--simulate"}));
        ASSERT_NE(sim.Port(), 0) << sim.Log();
        sim.Signal(sig);
        EXPECT_EQ(sim.Wait(), 128 + sig) << sim.Log();
        EXPECT_EQ(sim.Log().find("stopping"), std::string::npos) << sim.Log();
    }
}

// A start that fails says why and ends the program: nothing ran to be stopped.
TEST_F(SimulationProgramTest, FailedStartEndsWithItsReason) {
    FTemp.Write("monitorlist.json", "{\"SH\":[{\"Index\":\"x\"}]}");
    TComsvrChild sim(Args({"--simulate"}));
    EXPECT_EQ(sim.Wait(), 1) << sim.Log();
    const std::string log = sim.Log();
    EXPECT_NE(log.find(" hoxmon-comsvr: starting in "), std::string::npos) << log;
    const size_t reason = log.find(" hoxmon-comsvr: cannot start: ");
    ASSERT_NE(reason, std::string::npos) << log;
    EXPECT_EQ(log.find('\n', reason), log.size() - 1) << "the last line:\n" << log;
}

TEST_F(SimulationProgramTest, UsageErrors) {
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--speed", "0"}, {"--seed", "x"}, {"--seed"}}) {
        SCOPED_TRACE(args.front());
        TComsvrChild child(Args(args));
        EXPECT_EQ(child.Wait(), 2) << child.Log();
    }
    // A damaged settings.dat stops the start.
    FTemp.Write("settings.dat", "\3");
    TComsvrChild child(Args({"--simulate"}));
    EXPECT_EQ(child.Wait(), 1) << child.Log();
}

}  // namespace
}  // namespace hox
