// The data-service simulator: its boiler model, and the real program answering
// on a free port.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "boiler_model.h"
#include "monitor/uMonitorData.h"
#include "platform/http_client.h"

namespace hox {
namespace {

using sim::TBoilerModel;
using TRole = TBoilerModel::TRole;

// The expected roles are fixed by unit and position together. Monitor 20 is Boiler and is the
// first degree monitor. Monitor 22 is FlueGas and is the second. After the door and the Einheit
// made by a cast (expected Other), the five remaining degree monitors are BufferTop, BufferMiddle,
// BufferBottom, Outside and Flow, in list order.
TEST(BoilerModelTest, RolesFollowUnitAndOrder) {
    const std::vector<sim::TSimMonitor> monitors = {
        {20, "a", 0.1, TEinheit::ehGrad},       {21, "b", 1, TEinheit::ehPumpe},
        {22, "c", 1, TEinheit::ehGrad},         {23, "d", 1, TEinheit::ehTuer},
        {24, "e", 1, static_cast<TEinheit>(9)}, {25, "f", 0.1, TEinheit::ehGrad},
        {26, "g", 0.1, TEinheit::ehGrad},       {27, "h", 0.1, TEinheit::ehGrad},
        {28, "i", 0.1, TEinheit::ehGrad},       {29, "j", 0.1, TEinheit::ehGrad},
    };
    TBoilerModel model(monitors, 1);
    const std::vector<TRole> expected = {
        TRole::Boiler,    TRole::HeatingPump,  TRole::FlueGas,      TRole::Door,    TRole::Other,
        TRole::BufferTop, TRole::BufferMiddle, TRole::BufferBottom, TRole::Outside, TRole::Flow};
    // Role is looked up by position in the list, not by MIndex; the streamed index names the
    // failing position.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(model.Role(i), expected[i]) << "monitor " << i;
}

// A simulated day stays within what a real plant shows, and everything that
// should switch does.
TEST(BoilerModelTest, ADayIsPlausible) {
    // Three seeds, so the bounds must hold for more than one random run; SCOPED_TRACE puts the
    // seed into every failure message.
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TBoilerModel model(sim::DemoMonitors(), seed);
        std::vector<std::set<double>> seen(model.Count());
        // 1440 steps of 60 simulated seconds make one day.
        for (int minute = 0; minute < 24 * 60; ++minute) {
            model.Advance(60.0);
            for (size_t i = 0; i < model.Count(); ++i) {
                const double v = model.Real(i);
                // Each distinct real value goes into a set per monitor, so a set still of size 1
                // at the end means the value never moved, which the loop after the day checks.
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
                        // LoadPump may take any of four states, 0 to 3, while HeatingPump and Door
                        // only switch between 0 and 1.
                        EXPECT_TRUE(v == 0 || v == 1 || v == 2 || v == 3);
                        break;
                    case TRole::HeatingPump:
                    case TRole::Door:
                        EXPECT_TRUE(v == 0 || v == 1);
                        break;
                    // The roles without bounds here still take part in the check that every
                    // monitor changes at least once.
                    default:
                        break;
                }
            }
        }
        for (size_t i = 0; i < model.Count(); ++i)
            EXPECT_GT(seen[i].size(), 1u) << "monitor " << i << " never changed";
    }
}

TEST(BoilerModelTest, BufferChargesWhileTheFireBurns) {
    TBoilerModel model(sim::DemoMonitors(), 7);
    // The real value at position 2 must rise by more than 1.0 within 900 simulated seconds from
    // seed 7.
    const double before = model.Real(2);
    model.Advance(900.0);
    EXPECT_GT(model.Real(2), before + 1.0);
}

TEST(BoilerModelTest, DocumentCarriesRawValues) {
    TBoilerModel model(sim::DemoMonitors(), 5);
    TKesselDataList pairs;
    // The document is read back by the same parser the data path uses, so it must be valid for
    // TKesselDataList.
    pairs.fromJSON(model.Document());
    ASSERT_EQ(pairs.Count(), static_cast<int>(model.Count()));
    for (int i = 0; i < pairs.Count(); ++i) {
        // Pairs come in list order, numbered from 1, and carry Raw values, the ones before the
        // factor is applied, not Real ones.
        EXPECT_EQ(pairs.Items(i)->MIndex(), i + 1);
        EXPECT_EQ(pairs.Items(i)->Wert(), model.Raw(static_cast<size_t>(i)));
    }
    // The boiler starts at 65.5 degrees, sent as 655 with Faktor 0.1.
    EXPECT_EQ(pairs.Items(0)->Wert(), 655);
}

// The program on a free port, stopped with SIGTERM.
class Simulator {
  public:
    // Forks, sends the child's standard output into a pipe, executes the program and reads its
    // first line. If pipe fails, pid_ stays -1 and first_ stays empty, so Port() returns 0 and the
    // tests' ASSERT_NE stops them.
    explicit Simulator(std::vector<std::string> args) {
        // The program path goes in front so that it becomes argv[0].
        args.insert(args.begin(), kProgram);
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        // Only the child gets 0 here: dup2 makes its stdout the pipe's write end, and both
        // original descriptors are closed so that only stdout holds the pipe.
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            // The pointers point into args, which lives until execv replaces the process image;
            // execv needs the list ended by nullptr.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(kProgram, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        // The parent closed its write end just before, so fgets sees end of file if the child dies
        // without printing instead of blocking for ever.
        out_ = ::fdopen(fds[0], "r");
        // At most 255 characters of the first line are kept; fgets waits until the program prints
        // it or exits.
        char line[256] = {};
        if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr)
            first_ = line;
    }
    // Only a started child is signalled; waitpid waits for it to end, so no zombie remains and the
    // pipe is closed after the program has gone.
    ~Simulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, &status_, 0);
        }
        if (out_ != nullptr)
            std::fclose(out_);
    }
    // The port from the first line, "...http://127.0.0.1:PORT/...".
    uint16_t Port() const {
        const auto colon = first_.find("127.0.0.1:");
        return colon == std::string::npos
                   ? 0
                   : static_cast<uint16_t>(std::stoi(first_.substr(colon + 10)));
    }
    const std::string& FirstLine() const { return first_; }

    // HOX_BIN_DIR is a string-literal macro joined to the file name at compile time.
    static constexpr const char* kProgram = HOX_BIN_DIR "/hoxmon-comsim";

  private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string first_;
    int status_ = 0;
};

TEST(ComsimProgramTest, AnswersTheDemoDocument) {
    // Port 0 lets the program take a free port, which it reports in its first line.
    Simulator sim({"--port", "0", "--seed", "3"});
    ASSERT_NE(sim.Port(), 0) << sim.FirstLine();
    TKesselDataList pairs;
    pairs.fromJSON(HttpGet("127.0.0.1", sim.Port(), "/"));
    // The demo document holds twelve pairs numbered 1 to 12; any path other than "/" must be
    // refused, which HttpGet reports by throwing.
    ASSERT_EQ(pairs.Count(), 12);
    EXPECT_EQ(pairs.Items(0)->MIndex(), 1);
    EXPECT_EQ(pairs.Items(11)->MIndex(), 12);
    EXPECT_THROW(HttpGet("127.0.0.1", sim.Port(), "/other"), EHttpClientError);
}

TEST(ComsimProgramTest, SimulatesTheMonitorsOfAFile) {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory's name.
    char pattern[] = "/tmp/hox-comsim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string file = dir + "/monitorlist.json";
    {
        // Two degree monitors, 40 and 41, are written to a file in their own scope; the simulator
        // started with --monitors must answer exactly these indexes, in order.
        TMonitorList list;
        for (int32_t index : {40, 41}) {
            auto m = std::make_unique<TMonitor>();
            m->SetMIndex(index);
            m->SetFaktor(0.1);
            m->SetEinheit(TEinheit::ehGrad);
            list.Add(std::move(m));
        }
        list.SaveToJSONFile(file);
    }
    {
        Simulator sim({"--port", "0", "--monitors", file});
        ASSERT_NE(sim.Port(), 0) << sim.FirstLine();
        TKesselDataList pairs;
        pairs.fromJSON(HttpGet("127.0.0.1", sim.Port(), "/"));
        ASSERT_EQ(pairs.Count(), 2);
        EXPECT_EQ(pairs.Items(0)->MIndex(), 40);
        EXPECT_EQ(pairs.Items(1)->MIndex(), 41);
    }
    // Runs after the simulator's scope, so the program is stopped before its file is removed.
    std::filesystem::remove_all(dir);
}

TEST(ComsimProgramTest, WritesTheDemoMonitorlist) {
    char pattern[] = "/tmp/hox-comsim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string command =
        std::string(Simulator::kProgram) + " --write-monitorlist " + dir + "/monitorlist.json";
    // std::system returns 0 only if the program wrote the list and exited with status 0.
    EXPECT_EQ(std::system(command.c_str()), 0);
    TMonitorList list;
    list.LoadFromJSONFile(dir + "/monitorlist.json");
    ASSERT_EQ(list.Count(), 12);
    EXPECT_EQ(list.Items(0)->Name(), "Kesseltemperatur");
    EXPECT_EQ(list.Items(5)->Name(), "Außentemperatur");
    // Factor 0.1 is what turns the raw 655 of the document into 65.5 degrees.
    EXPECT_EQ(list.Items(0)->Faktor(), 0.1);
    EXPECT_EQ(list.Items(0)->Einheit(), TEinheit::ehGrad);
    std::filesystem::remove_all(dir);
}

TEST(ComsimProgramTest, UsageErrors) {
    const std::string program = Simulator::kProgram;
    // --help must succeed. Each of the following argument sets must fail: a port above 65535, an
    // unknown option, --port without its value, speed 0, and a monitor file that does not exist.
    EXPECT_EQ(std::system((program + " --help > /dev/null").c_str()), 0);
    for (const char* args : {"--port 70000", "--bogus 1", "--port", "--speed 0",
                             "--monitors /nonexistent/monitorlist.json --port 0"}) {
        SCOPED_TRACE(args);
        const int status = std::system((program + " " + args + " 2> /dev/null").c_str());
        // WIFEXITED is checked first, so a program killed by a signal fails here instead of being
        // read as a nonzero exit status.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace hox
