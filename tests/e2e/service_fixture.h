// The end-to-end fixture: a temporary program directory (www/, settings.dat
// with port 0, monitorlist.json) and the real build/bin/hoxmondata started on it
// as a child process with -dir. The fixture reads the service's log (stderr) to
// learn the port it listens on, sends signals, and stops and reaps the child
// when it goes. Header only; one fixture per test, used from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "config/settings.h"
#include "e2e/raw_http.h"
#include "os/stream.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace hox::e2e {

using namespace std::chrono_literals;

inline std::string ServiceProgram() {
    return std::string(HOX_BIN_DIR) + "/hoxmondata";
}

using test::RunProgram;
using test::TChildProcess;
using test::TProgramResult;

// A monitor list with the boiler temperature as monitor 12 (factor 0.1, degrees).
inline constexpr const char* kDefaultMonitorList =
    "{\r\n    \"SH\": [\r\n        {\r\n            \"Index\": 12,\r\n"
    "            \"Name\": \"Kessel\",\r\n            \"Faktor\": 0.1,\r\n"
    "            \"Einheit\": 1\r\n        }\r\n    ]\r\n}\r\n";

// The service on a program directory of its own. Construction prepares the
// directory (www/index.html, settings.dat with port 0, monitorlist.json);
// tests add files, then Start. The child is killed and reaped at the end, and
// its log is printed when the test failed.
class TServiceFixture : public ::testing::Test {
  protected:
    TServiceFixture() {
        WriteWww("index.html", "<html><body>Hallo</body></html>\n");
        WriteSettings([](TSettings&) {});
        WriteMonitorList(kDefaultMonitorList);
    }
    ~TServiceFixture() override {
        if (HasFailure() && FService) {
            std::fprintf(stderr, "--- service log ---\n%s--- end ---\n",
                         FService->Stderr().c_str());
        }
    }

    // The program directory, with its trailing "/".
    std::string Dir() const { return FDir.Dir(); }
    std::string Www() const { return Dir() + "www/"; }

    void WriteWww(const std::string& relative, std::string_view bytes) const {
        FDir.Write("www/" + relative, bytes);
    }
    // settings.dat: the defaults with port 0, then whatever adjust changes.
    void WriteSettings(const std::function<void(TSettings&)>& adjust) const {
        TSettings settings;
        settings.SetWebServerPort(0);
        adjust(settings);
        settings.SaveToFile(Dir() + "settings.dat");
    }
    void WriteMonitorList(std::string_view bytes) const { FDir.Write("monitorlist.json", bytes); }

    // Starts hoxmondata -dir <dir> with extra arguments and environment.
    void Launch(const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}) {
        std::vector<std::string> all{ServiceProgram(), "-dir", FDir.Path()};
        all.insert(all.end(), args.begin(), args.end());
        FService = std::make_unique<TChildProcess>();
        FService->Spawn(all, env);
    }
    // Launches and waits until the service listens; returns the port (0 when
    // it did not listen).
    uint16_t Start(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& env = {}) {
        Launch(args, env);
        FPort = WaitForListening(1);
        return FPort;
    }

    // The port of the n-th "listening on port" line of the log (the first
    // start is 1, each continue adds one); 0 at the deadline.
    uint16_t WaitForListening(int n, std::chrono::milliseconds timeout = 15s) {
        static const std::regex re("listening on port ([0-9]+)");
        std::optional<std::string> port = FService->WaitForStderr(re, n, timeout);
        return port ? static_cast<uint16_t>(std::stoi(*port)) : 0;
    }

    // Whether the log holds text (count times) by the deadline.
    bool WaitForLog(const std::string& text, int count = 1,
                    std::chrono::milliseconds timeout = 15s) {
        std::string escaped =
            std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        return FService->WaitForStderr(std::regex(escaped), count, timeout).has_value();
    }

    TChildProcess& Process() { return *FService; }
    uint16_t Port() const { return FPort; }

    std::optional<TAnswer> Get(std::string_view target) const { return e2e::Get(FPort, target); }

  private:
    test::TempDir FDir;
    std::unique_ptr<TChildProcess> FService;
    uint16_t FPort = 0;
};

}  // namespace hox::e2e
