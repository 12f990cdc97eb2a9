// The termios serial port on pseudo-terminals: raw bytes both ways, the line
// settings it applies, time limits, and the failures it reports.
#include "os/serial.h"

#include <termios.h>

#include <string>

#include <gtest/gtest.h>

#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

// Builds the 256 byte values from 0 to 255 in ascending order. A doubled copy therefore holds
// every value twice, including NUL, the XON and XOFF codes 0x11 and 0x13, and the bytes at or
// above 128 that a cooked line would change or swallow.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

// Aims a configuration at the pseudo-terminal's path. Every other field keeps its TSerialConfig
// default, so these tests run on whatever line settings the defaults give.
TSerialConfig On(const test::TPseudoTerminal& pty) {
    TSerialConfig config;
    config.Device = pty.Path();
    return config;
}

TEST(SerialPortTest, EveryByteValuePassesUnchanged) {
    test::TPseudoTerminal pty;
    ASSERT_FALSE(pty.Path().empty());
    TSerialPort port;
    port.Open(On(pty));
    ASSERT_TRUE(port.IsOpen());

    // No line-end translation, no flow or signal characters, no echo.
    const std::string bytes = AllBytes() + AllBytes();
    // Writes all 512 bytes and waits for Drain, which has to report success within one second,
    // before the far end reads. The exact-match check on the far end then catches any byte that
    // was translated, dropped or doubled on the way out.
    port.Write(bytes, 1s);
    EXPECT_TRUE(port.Drain(1s));
    EXPECT_EQ(pty.Receive(bytes.size()), bytes);

    pty.Send(bytes);
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // A single Read may return fewer bytes than it is asked for. The loop therefore adds up chunks
    // of at most 100 bytes, each with a 100 ms limit, until all 512 bytes have arrived or five
    // seconds have passed.
    while (got.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        got += port.Read(100, 100ms);
    }
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(port.Read(100, 50ms), "") << "nothing came: the read ends empty at its time limit";
}

// Reads each case's settings back with tcgetattr through the test's own descriptor for the
// terminal. What is checked is therefore what the terminal actually holds, not what the port
// object thinks it set.
TEST(SerialPortTest, AppliesTheLineSettings) {
    struct TCase {
        const char* name;
        TSerialConfig config;
        speed_t speed;
        tcflag_t cflagSet, cflagClear, iflagSet, iflagClear;
    };
    TSerialConfig hardware;
    hardware.BaudRate = 9600;
    hardware.StopBits = 2;
    hardware.RtsCtsFlow = true;
    TSerialConfig software;
    software.BaudRate = 115200;
    software.XonXoffIn = true;
    software.XonXoffOut = true;
    software.XonChar = 0x11;
    software.XoffChar = 0x13;
    // Keeps the software case's characters but runs at 110 baud with only incoming XON/XOFF. The
    // case expects IXOFF on, which sends the pair to throttle input, and IXON off, which would
    // obey the pair on output.
    TSerialConfig onlyIn = software;
    onlyIn.BaudRate = 110;
    onlyIn.XonXoffOut = false;
    const TCase cases[] = {
        {"hardware", hardware, B9600, CSTOPB | CRTSCTS | CLOCAL | CREAD, 0, 0, IXON | IXOFF},
        {"software", software, B115200, CLOCAL | CREAD, CSTOPB | CRTSCTS, IXON | IXOFF, 0},
        {"input only", onlyIn, B110, CLOCAL, CRTSCTS, IXOFF, IXON},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TPseudoTerminal pty;
        TSerialConfig config = c.config;
        config.Device = pty.Path();
        TSerialPort port;
        port.Open(config);
        termios tio{};
        ASSERT_EQ(::tcgetattr(pty.Slave(), &tio), 0);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & c.cflagSet, c.cflagSet);
        EXPECT_EQ(tio.c_cflag & c.cflagClear, 0u);
        EXPECT_EQ(tio.c_iflag & c.iflagSet, c.iflagSet);
        EXPECT_EQ(tio.c_iflag & c.iflagClear, 0u);
        // Every case must leave canonical input, echo, signal characters and output processing
        // switched off. These settings are what let all 256 byte values through unchanged in the
        // first test.
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        // Only the software cases set the two characters, so only they are checked. The input-only
        // case copies 0x11 and 0x13 from the software case.
        if (config.XonXoffIn || config.XonXoffOut) {
            EXPECT_EQ(tio.c_cc[VSTART], 0x11);
            EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
        }
    }
}

// Once the master side is closed, the port's reads have to throw. The loop allows up to 20 reads
// of 100 ms each, about two seconds, rather than requiring the very first read to fail.
TEST(SerialPortTest, HangUpIsReported) {
    test::TPseudoTerminal pty;
    TSerialPort port;
    port.Open(On(pty));
    pty.CloseMaster();
    try {
        for (int i = 0; i < 20; ++i) {
            port.Read(10, 100ms);
        }
        FAIL() << "no error after the hang-up";
    } catch (const ESerialError& e) {
        EXPECT_NE(std::string(e.what()).find("went away"), std::string::npos) << e.what();
        // The error text has to name the device path as well as the cause, so the message shows
        // which port went away.
        EXPECT_NE(std::string(e.what()).find(pty.Path()), std::string::npos) << e.what();
    }
}

TEST(SerialPortTest, OpenFailures) {
    test::TempDir temp;
    const std::string dir = temp.Path();
    const std::string file = temp.Write("plain", "");

    test::TPseudoTerminal pty;
    TSerialPort first;
    // The first port keeps the terminal open, so that the third case finds the device taken. The
    // fourth case asks for 14400 baud, which the test expects to be refused with an error that
    // names the rate.
    first.Open(On(pty));
    TSerialConfig rate = On(pty);
    rate.BaudRate = 14400;

    struct TCase {
        TSerialConfig config;
        const char* message;
    };
    const TCase cases[] = {
        {TSerialConfig{dir + "/missing"}, "No such file"},
        {TSerialConfig{file}, "not a serial device"},
        {On(pty), "in use by another program"},
        {rate, "14400 baud"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.config.Device);
        TSerialPort port;
        try {
            port.Open(c.config);
            ADD_FAILURE() << "opened";
        } catch (const ESerialError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.config.Device), std::string::npos) << e.what();
        }
        // After each failed Open the port has to stay closed, and a later Read has to throw
        // instead of quietly returning nothing.
        EXPECT_FALSE(port.IsOpen());
        EXPECT_THROW(port.Read(1, 1ms), ESerialError);
    }

    // Once the first port is closed, the device is free again.
    first.Close();
    TSerialPort again;
    // Opening the same device again succeeds once the first holder has called Close.
    EXPECT_NO_THROW(again.Open(On(pty)));
}

}  // namespace
}  // namespace hox
