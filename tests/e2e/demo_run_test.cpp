// The demo as a newcomer runs it: the simulated data service (hoxmon-comsvr
// --simulate) and the service polling it, both on free ports, for half a
// minute. Every state the simulator serves is recorded; each value answer of
// the service and each sample of the day files (read back with hoxmonctl log
// dump) must be one of those states, taken as a whole.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/service_fixture.h"
#include "monitor/monitor_list.h"

namespace hox::e2e {
namespace {

using namespace std::chrono_literals;

// The demo's logged monitors, as scripts/run-demo sets them.
const std::vector<int> kLogged = {12, 13, 20, 21, 22, 23, 30, 40, 41, 42, 50};

using TState = std::map<int, double>;  // monitor index -> Wert

TState StateOf(const std::string& document) {
    TState state;
    const nlohmann::json parsed = nlohmann::json::parse(document);
    for (const auto& pair : parsed.at("Data")) {
        state[pair.at("Index").get<int>()] = pair.at("Wert").get<double>();
    }
    return state;
}

std::string Describe(const TState& state) {
    std::ostringstream out;
    for (const auto& [index, value] : state) {
        out << index << "=" << value << " ";
    }
    return out.str();
}

// Whether every monitor of part has the same value in whole.
bool Within(const TState& part, const TState& whole) {
    for (const auto& [index, value] : part) {
        auto it = whole.find(index);
        if (it == whole.end() || std::fabs(it->second - value) > 1e-9 * (1.0 + std::fabs(value))) {
            return false;
        }
    }
    return !part.empty();
}

bool Served(const TState& part, const std::vector<TState>& served) {
    for (const TState& state : served) {
        if (Within(part, state)) {
            return true;
        }
    }
    return false;
}

class DemoRun : public TServiceFixture {
  protected:
    DemoRun() {
        std::filesystem::copy_file(std::string(HOX_SOURCE_DIR) + "/demo/monitorlist.json",
                                   Dir() + "monitorlist.json",
                                   std::filesystem::copy_options::overwrite_existing);
        WriteSettings([](TSettings& s) { s.SetLoggedMonitors({kLogged.begin(), kLogged.end()}); });
        TMonitorList monitors;
        monitors.LoadFromJsonFile(Dir() + "monitorlist.json");
        for (int index : kLogged) {
            FFactor[index] = monitors.MonitorByIndex(index)->Factor();
        }
    }
    ~DemoRun() override {
        if (HasFailure()) {
            std::fprintf(stderr, "--- simulator log ---\n%s--- end ---\n",
                         FSimulator.Stderr().c_str());
        }
    }

    // The simulator's port, 0 when it did not start.
    uint16_t StartSimulator() {
        FSimulator.Spawn({std::string(HOX_BIN_DIR) + "/hoxmon-comsvr", "--simulate", "-dir", Dir(),
                          "--listen", "127.0.0.1:0", "--seed", "7"});
        static const std::regex re("answering GET / on http://127\\.0\\.0\\.1:([0-9]+)/");
        std::optional<std::string> port = FSimulator.WaitForStderr(re, 1, 15s);
        return port ? static_cast<uint16_t>(std::stoi(*port)) : 0;
    }

    // The monitor's value as the day file holds it: Wert times Faktor.
    TState Scaled(const TState& state) const {
        TState scaled;
        for (const auto& [index, value] : state) {
            auto it = FFactor.find(index);
            if (it != FFactor.end()) {
                scaled[index] = value * it->second;
            }
        }
        return scaled;
    }

    TChildProcess FSimulator;
    std::map<int, double> FFactor;
};

TEST_F(DemoRun, ValuesAndDayFilesFollowTheSimulatorForHalfAMinute) {
    const uint16_t simPort = StartSimulator();
    ASSERT_NE(simPort, 0);
    ASSERT_NE(Start({"-comsvr", "127.0.0.1:" + std::to_string(simPort)}), 0);

    // The simulator moves once a second; sampling it five times as often
    // sees every state the service can have fetched.
    std::vector<TState> served;
    std::vector<TState> answered;
    std::string valuesTarget = "/values.hox?Format=json&Monitor=";
    for (size_t i = 0; i < kLogged.size(); ++i) {
        valuesTarget += (i ? "-" : "") + std::to_string(kLogged[i]);
    }
    // Half a minute of polls, then a stop; the simulator is watched until
    // the service has ended, so that a poll at the last moment is seen too.
    const auto stopAt = std::chrono::steady_clock::now() + 32s;
    bool stopping = false;
    while (!Process().WaitExit(0ms)) {
        std::optional<TAnswer> sim = e2e::Get(simPort, "/");
        ASSERT_TRUE(sim && sim->Status == 200);
        TState state = StateOf(sim->Body);
        if (served.empty() || served.back() != state) {
            served.push_back(std::move(state));
        }
        if (!stopping) {
            std::optional<TAnswer> values = Get(valuesTarget);
            ASSERT_TRUE(values && values->Status == 200);
            // Before the first poll every value is still 0.
            TState shown = StateOf(values->Body);
            const bool polled = std::any_of(shown.begin(), shown.end(),
                                            [](const auto& v) { return v.second != 0.0; });
            if (polled && (answered.empty() || answered.back() != shown)) {
                answered.push_back(std::move(shown));
            }
        }
        if (!stopping && std::chrono::steady_clock::now() >= stopAt) {
            Process().Signal(SIGTERM);
            stopping = true;
        }
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_GE(served.size(), 10u) << "the simulation does not move";
    ASSERT_GE(answered.size(), 2u) << "the service's values do not follow";
    for (const TState& shown : answered) {
        EXPECT_TRUE(Served(shown, served)) << "never served: " << Describe(shown);
    }

    const std::string today = [] {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return std::string(text);
    }();
    // The k-th sample of every monitor comes from the k-th poll.
    std::vector<TState> polls;
    for (int index : kLogged) {
        TProgramResult dump =
            RunProgram({std::string(HOX_BIN_DIR) + "/hoxmonctl", "log", "dump", "--dir", Dir(),
                        "--monitor", std::to_string(index), "--from", today});
        ASSERT_EQ(dump.ExitCode, 0) << dump.Stderr;
        EXPECT_EQ(dump.Stderr, "");
        std::istringstream lines(dump.Stdout);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "time,index,value");
        for (size_t k = 0; std::getline(lines, line); ++k) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, std::regex("([^,]+),([0-9]+),(-?[0-9.eE+-]+)")))
                << line;
            EXPECT_EQ(std::stoi(m[2]), index);
            polls.resize(std::max(polls.size(), k + 1));
            polls[k][index] = std::stod(m[3]);
        }
    }
    // A poll every ten seconds, the first ten seconds after the start: three
    // in 32 s, two when the machine is slow, never more.
    EXPECT_GE(polls.size(), 2u);
    EXPECT_LE(polls.size(), 3u);
    std::vector<TState> servedScaled;
    for (const TState& state : served) {
        servedScaled.push_back(Scaled(state));
    }
    for (size_t k = 0; k < polls.size(); ++k) {
        EXPECT_EQ(polls[k].size(), kLogged.size()) << "poll " << k << ": " << Describe(polls[k]);
        EXPECT_TRUE(Served(polls[k], servedScaled))
            << "poll " << k << " never served: " << Describe(polls[k]);
    }
}

}  // namespace
}  // namespace hox::e2e
