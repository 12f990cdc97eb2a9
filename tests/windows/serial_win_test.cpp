// The Win32 serial port on a COM port that Wine maps to a pseudo-terminal,
// whose far end (serial_line.py, started by scripts/windows-test) sends every
// byte back and reports the line settings that reached the terminal: raw
// bytes both ways, the settings of settings.dat on the line, time limits, the
// port names, and a port that is missing, or unplugged and back.
#include "os/serial.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/serial_settings.h"

namespace hox {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

class SerialWinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (FPort.empty() || FState.empty()) {
            GTEST_SKIP() << "HOX_TEST_ECHO_PORT and HOX_TEST_ECHO_STATE name no echo line "
                            "(scripts/windows-test sets one up)";
        }
    }
    void TearDown() override { std::remove(UnplugFile().c_str()); }

    TSerialConfig Config() const {
        TSerialConfig config;
        config.Device = FPort;
        return config;
    }
    std::string UnplugFile() const { return FState + "\\unplug"; }

    // Writes bytes and reads until as many have come back or 5 s have passed.
    static std::string RoundTrip(TSerialPort& port, const std::string& bytes) {
        port.Write(bytes, 1s);
        std::string got;
        const auto deadline = TClock::now() + 5s;
        while (got.size() < bytes.size() && TClock::now() < deadline) {
            got += port.Read(512, 100ms);
        }
        return got;
    }

    // The far end's report of the terminal's settings, written after it sent
    // back the bytes that came.
    nlohmann::json LineState() const {
        std::ifstream in(FState + "\\termios");
        std::stringstream text;
        text << in.rdbuf();
        return nlohmann::json::parse(text.str(), nullptr, false);
    }

    // Opens the port, trying for up to 10 s while the far end plugs in.
    static bool OpenWithin(TSerialPort& port, const TSerialConfig& config) {
        const auto deadline = TClock::now() + 10s;
        for (;;) {
            try {
                port.Open(config);
                return true;
            } catch (const ESerialError&) {
                if (TClock::now() >= deadline) {
                    return false;
                }
                Sleep(50);
            }
        }
    }

    const std::string FPort = Env("HOX_TEST_ECHO_PORT");
    const std::string FState = Env("HOX_TEST_ECHO_STATE");
};

TEST_F(SerialWinTest, EveryByteValuePassesUnchanged) {
    TSerialPort port;
    port.Open(Config());
    ASSERT_TRUE(port.IsOpen());
    // No line-end translation, no flow or signal characters, no echo of our own.
    const std::string bytes = AllBytes() + AllBytes();
    EXPECT_EQ(RoundTrip(port, bytes), bytes);
    EXPECT_TRUE(port.Drain(1s));
    EXPECT_EQ(port.Read(100, 50ms), "") << "nothing came: the read ends empty at its time limit";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// What reaches the terminal, as far as a pseudo-terminal keeps it: Linux's
// pty driver holds every pty at 8 data bits without parity generation
// (PARENB), and Wine checks parity (INPCK) whenever there is a parity.
TEST_F(SerialWinTest, AppliesTheLineSettings) {
    struct TCase {
        const char* name;
        int baud, dataBits, stopBits;
        TSerialParity parity;
        bool check, rtsCts, xonOut, xonIn;
        uint8_t xon, xoff;
        // What the terminal shows.
        bool parodd, cmspar;
    };
    using P = TSerialParity;
    const TCase cases[] = {
        {"19200 8N1", 19200, 8, 1, P::None, false, false, false, false, 17, 19, false, false},
        {"9600 7E1 checked", 9600, 7, 1, P::Even, true, false, false, false, 17, 19, false, false},
        {"115200 8O2", 115200, 8, 2, P::Odd, false, false, false, false, 17, 19, true, false},
        {"38400 8M1", 38400, 8, 1, P::Mark, false, false, false, false, 17, 19, true, true},
        {"57600 6S1", 57600, 6, 1, P::Space, false, false, false, false, 17, 19, false, true},
        {"RTS/CTS", 19200, 8, 1, P::None, false, true, false, false, 17, 19, false, false},
        {"XON/XOFF both ways, own codes", 4800, 8, 1, P::None, false, false, true, true, 5, 6,
         false, false},
        {"XON/XOFF on output", 2400, 8, 1, P::None, false, false, true, false, 17, 19, false,
         false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSerialConfig config = Config();
        config.BaudRate = c.baud;
        config.DataBits = c.dataBits;
        config.StopBits = c.stopBits;
        config.Parity = c.parity;
        config.CheckParity = c.check;
        config.RtsCtsFlow = c.rtsCts;
        config.XonXoffOut = c.xonOut;
        config.XonXoffIn = c.xonIn;
        config.XonChar = c.xon;
        config.XoffChar = c.xoff;
        TSerialPort port;
        port.Open(config);
        // A byte both ways: the far end reports the settings before it answers.
        ASSERT_EQ(RoundTrip(port, "A"), "A");
        const nlohmann::json line = LineState();
        ASSERT_TRUE(line.is_object());
        EXPECT_EQ(line["baud"], c.baud);
        EXPECT_EQ(line["cstopb"], c.stopBits == 2);
        EXPECT_EQ(line["parodd"], c.parodd);
        EXPECT_EQ(line["cmspar"], c.cmspar);
        EXPECT_EQ(line["inpck"], c.parity != P::None);
        EXPECT_EQ(line["crtscts"], c.rtsCts);
        EXPECT_EQ(line["ixon"], c.xonOut);
        EXPECT_EQ(line["ixoff"], c.xonIn);
        if (c.xonOut || c.xonIn) {
            EXPECT_EQ(line["start"], c.xon);
            EXPECT_EQ(line["stop"], c.xoff);
        }
    }
}

TEST_F(SerialWinTest, PortNames) {
    // "COM5", "com5:" and the device namespace form "\\.\COM5" name one port.
    const std::string lower = "com" + FPort.substr(3) + ":";
    for (const std::string& name : {FPort, lower, "\\\\.\\" + FPort}) {
        SCOPED_TRACE(name);
        TSerialConfig config = Config();
        config.Device = name;
        TSerialPort port;
        port.Open(config);
        EXPECT_EQ(port.Device(), name);
        EXPECT_EQ(RoundTrip(port, "name"), "name");
    }
}

// A port in use cannot be made here: Wine does not hold a terminal for the
// handle that opened it, as the Windows serial drivers do.
TEST_F(SerialWinTest, MissingPort) {
    struct TCase {
        std::string device;
        const char* error;
    };
    const TCase cases[] = {
        {"COM42", "COM42: no such port"},
        {"\\\\.\\COM142", "\\\\.\\COM142: no such port"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.device);
        TSerialConfig config = Config();
        config.Device = c.device;
        TSerialPort port;
        try {
            port.Open(config);
            ADD_FAILURE() << "opened";
        } catch (const ESerialError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_FALSE(port.IsOpen());
    }
}

TEST_F(SerialWinTest, UnpluggedAndPluggedBack) {
    TSerialPort port;
    port.Open(Config());
    ASSERT_EQ(RoundTrip(port, "before"), "before");

    std::ofstream(UnplugFile()).put('1');
    // The read that follows the pull fails; it does not go on ending empty.
    std::string error;
    const auto deadline = TClock::now() + 10s;
    while (error.empty() && TClock::now() < deadline) {
        try {
            port.Read(512, 100ms);
        } catch (const ESerialError& e) {
            error = e.what();
        }
    }
    EXPECT_NE(error.find(FPort + ": the device went away"), std::string::npos) << error;
    port.Close();
    try {
        port.Open(Config());
        ADD_FAILURE() << "opened an unplugged port";
    } catch (const ESerialError& e) {
        EXPECT_NE(std::string(e.what()).find("no such port"), std::string::npos) << e.what();
    }

    std::remove(UnplugFile().c_str());
    ASSERT_TRUE(OpenWithin(port, Config()));
    EXPECT_EQ(RoundTrip(port, "after"), "after");
}

TEST(SerialWinSettingsTest, WindowsPortNamesAndSettings) {
    struct TCase {
        const char* port;
        const char* problem;  // empty: none
    };
    const TCase cases[] = {
        {"COM3", ""},
        {"COM12", ""},
        {"\\\\.\\COM10", ""},
        {"", "Comport=COM3"},
        {"/dev/ttyUSB0", "is a Linux device path"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.port);
        TSettings s;
        s.SetComport(c.port);
        const bridge::TSerialSetup setup = bridge::SerialSetupOf(s);
        if (*c.problem == '\0') {
            EXPECT_TRUE(setup.Problems.empty());
            EXPECT_EQ(setup.Config.Device, c.port);
        } else {
            ASSERT_EQ(setup.Problems.size(), 1u);
            EXPECT_NE(setup.Problems[0].find(c.problem), std::string::npos) << setup.Problems[0];
        }
    }

    // The Windows drivers set what termios cannot: 1.5 stop bits, and the
    // rates between the standard ones.
    TSettings s;
    s.SetComport("COM3");
    s.SetStopbits(sbOne5StopBits);
    s.SetBaudrate(br14400);
    bridge::TSerialSetup setup = bridge::SerialSetupOf(s);
    EXPECT_TRUE(setup.Problems.empty());
    EXPECT_EQ(setup.Config.StopBits, kOneAndHalfStopBits);
    EXPECT_EQ(setup.Config.BaudRate, 14400);
    EXPECT_EQ(bridge::DescribeSerialConfig(setup.Config).substr(0, 24), "COM3, 14400 baud, 8N1.5,");
    s.SetBaudrate(br256000);
    EXPECT_EQ(bridge::SerialSetupOf(s).Config.BaudRate, 256000);
    s.SetBaudrate(brCustom);
    EXPECT_EQ(bridge::SerialSetupOf(s).Problems.size(), 1u);
}

}  // namespace
}  // namespace hox
