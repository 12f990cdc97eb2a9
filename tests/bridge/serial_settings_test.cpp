// The serial settings of settings.dat as the link drives the line: every
// enumeration value either maps to a termios setting or is a problem at start.
#include "bridge/serial_settings.h"

#include <string>

#include <gtest/gtest.h>

namespace hox::bridge {
namespace {

// Returns true when any text contains word as a substring, and false for an empty list. The checks
// that use it do not fix the order or the number of problems and notes.
bool Mentions(const std::vector<std::string>& texts, const std::string& word) {
    for (const std::string& t : texts) {
        if (t.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Changes only the port, so every other serial setting keeps the TSettings default.
TSettings WithPort(const std::string& port = "/dev/ttyUSB0") {
    TSettings s;
    s.SetComport(port);
    return s;
}

TEST(SerialSettingsTest, DefaultsAreUsable) {
    const TSerialSetup setup = SerialSetupOf(WithPort());
    EXPECT_TRUE(setup.Problems.empty());
    EXPECT_TRUE(setup.Notes.empty());
    // The description has a fixed field order: device, baud rate, data bits with parity letter and
    // stop bits, flow control, DTR, RTS.
    EXPECT_EQ(DescribeSerialConfig(setup.Config),
              "/dev/ttyUSB0, 19200 baud, 8N1, no flow control, DTR off, RTS off");
}

TEST(SerialSettingsTest, EveryBaudRate) {
    // Holds the expected rate for each enumeration ordinal, with 0 marking an ordinal that has no
    // rate. For example, ordinal 7 gives 9600, while ordinal 8, between 9600 and 19200, has to
    // give exactly one problem naming Baudrate.
    const int expected[] = {0, 110,   300,   600, 1200,  2400,   4800, 9600,
                            0, 19200, 38400, 0,   57600, 115200, 0,    0};
    for (int ordinal = 0; ordinal < 16; ++ordinal) {
        SCOPED_TRACE(ordinal);
        TSettings s = WithPort();
        s.SetBaudrate(static_cast<TBaudRate>(ordinal));
        const TSerialSetup setup = SerialSetupOf(s);
        if (expected[ordinal] == 0) {
            ASSERT_EQ(setup.Problems.size(), 1u);
            EXPECT_NE(setup.Problems[0].find("Baudrate"), std::string::npos);
        } else {
            EXPECT_TRUE(setup.Problems.empty());
            EXPECT_EQ(setup.Config.BaudRate, expected[ordinal]);
        }
    }
    TSettings s = WithPort();
    // The value 40 lies outside the enumeration, and the problem text has to quote it.
    s.SetBaudrate(static_cast<TBaudRate>(40));
    EXPECT_TRUE(Mentions(SerialSetupOf(s).Problems, "Baudrate has the unknown value 40"));
}

TEST(SerialSettingsTest, CharacterFormats) {
    struct TCase {
        TDataBits data;
        TParityBits parity;
        TStopBits stop;
        const char* format;  // empty: a problem
    };
    // Formats are written as data bits, then a parity letter (N, O, E, M or S), then stop bits.
    // 1.5 stop bits and each out-of-range value must each give exactly one problem.
    const TCase cases[] = {
        {dbFive, prNone, sbOneStopBit, "5N1"},
        {dbSix, prOdd, sbTwoStopBits, "6O2"},
        {dbSeven, prEven, sbOneStopBit, "7E1"},
        {dbEight, prMark, sbOneStopBit, "8M1"},
        {dbEight, prSpace, sbTwoStopBits, "8S2"},
        {dbEight, prNone, sbOne5StopBits, ""},
        {static_cast<TDataBits>(4), prNone, sbOneStopBit, ""},
        {dbEight, static_cast<TParityBits>(5), sbOneStopBit, ""},
        {dbEight, prNone, static_cast<TStopBits>(3), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.data) + " " + std::to_string(c.parity) + " " +
                     std::to_string(c.stop));
        TSettings s = WithPort();
        s.SetDatabits(c.data);
        s.SetParity(c.parity);
        s.SetStopbits(c.stop);
        const TSerialSetup setup = SerialSetupOf(s);
        if (*c.format == '\0') {
            EXPECT_EQ(setup.Problems.size(), 1u);
        } else {
            EXPECT_TRUE(setup.Problems.empty());
            // Searching for the format with ", " in front ties the match to the format field of
            // the description.
            EXPECT_NE(DescribeSerialConfig(setup.Config).find(std::string(", ") + c.format),
                      std::string::npos);
        }
    }
}

TEST(SerialSettingsTest, FlowControlAndLines) {
    struct TCase {
        TFlowControl flow;
        bool xonXoffIn, xonXoffOut, dtr, rts;
        bool rtsCts, expectIn, expectOut;
        bool note;
    };
    // From these cases: software flow turns on both XON/XOFF directions whatever flags are stored.
    // No flow ignores the stored flags but adds a note when one of them is set. Custom flow takes
    // the flags as stored. DTR and RTS pass through unchanged in every case.
    const TCase cases[] = {
        {fcHardware, false, false, true, true, true, false, false, false},
        {fcSoftware, false, false, false, true, false, true, true, false},
        {fcNone, false, false, true, false, false, false, false, false},
        {fcNone, true, false, false, false, false, false, false, true},
        {fcCustom, true, false, false, false, false, true, false, false},
        {fcCustom, false, true, false, false, false, false, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.flow) + (c.xonXoffIn ? " in" : "") +
                     (c.xonXoffOut ? " out" : ""));
        TSettings s = WithPort();
        s.SetFlowControl(c.flow);
        s.SetXonXoffIn(c.xonXoffIn);
        s.SetXonXoffOut(c.xonXoffOut);
        s.SetDTR(c.dtr);
        s.SetRTS(c.rts);
        // The usual 17/19 pair is set here, so the none-with-a-stored-flag case is the only one
        // that expects a note.
        s.SetXonChar(17);
        s.SetXoffChar(19);
        const TSerialSetup setup = SerialSetupOf(s);
        EXPECT_TRUE(setup.Problems.empty());
        EXPECT_EQ(setup.Config.RtsCtsFlow, c.rtsCts);
        EXPECT_EQ(setup.Config.XonXoffIn, c.expectIn);
        EXPECT_EQ(setup.Config.XonXoffOut, c.expectOut);
        EXPECT_EQ(setup.Config.Dtr, c.dtr);
        EXPECT_EQ(setup.Config.Rts, c.rts);
        EXPECT_EQ(setup.Notes.size(), c.note ? 1u : 0u);
    }
    TSettings s = WithPort();
    // Ordinal 4 lies beyond the four flow values used above and has to give a problem that names
    // FlowControl.
    s.SetFlowControl(static_cast<TFlowControl>(4));
    EXPECT_TRUE(Mentions(SerialSetupOf(s).Problems, "FlowControl"));
}

TEST(SerialSettingsTest, XonXoffCharacters) {
    TSettings s = WithPort();
    s.SetFlowControl(fcSoftware);
    s.SetXonChar(17);
    s.SetXoffChar(19);
    TSerialSetup setup = SerialSetupOf(s);
    EXPECT_EQ(setup.Config.XonChar, 17);
    EXPECT_EQ(setup.Config.XoffChar, 19);
    EXPECT_TRUE(setup.Notes.empty());

    // The stored defaults are the reverse of the usual pair: used, but noted.
    setup = SerialSetupOf(WithPort());
    // With the default settings neither XON/XOFF direction is on, so the characters are not
    // checked and no note appears.
    EXPECT_TRUE(setup.Notes.empty()) << "without XON/XOFF the characters do not matter";
    // Copies the stored defaults from a fresh TSettings onto the software-flow settings. The
    // config uses them as they stand, XON becomes 19, but a note containing "reverse" is added.
    s.SetXonChar(TSettings().XonChar());
    s.SetXoffChar(TSettings().XoffChar());
    setup = SerialSetupOf(s);
    EXPECT_TRUE(setup.Problems.empty());
    EXPECT_EQ(setup.Config.XonChar, 19);
    EXPECT_TRUE(Mentions(setup.Notes, "reverse"));

    // 300 does not fit in a byte, so it gives a range problem. Setting both characters to 19 then
    // gives the two-different-codes problem.
    s.SetXonChar(300);
    EXPECT_TRUE(Mentions(SerialSetupOf(s).Problems, "0 to 255"));
    s.SetXonChar(19);
    s.SetXoffChar(19);
    EXPECT_TRUE(Mentions(SerialSetupOf(s).Problems, "two different codes"));
}

TEST(SerialSettingsTest, PortNames) {
    struct TCase {
        const char* port;
        const char* problem;  // empty: none
    };
    const TCase cases[] = {
        {"/dev/ttyUSB0", ""},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", ""},
        {"", "Comport is not set"},
        {"COM3", "Windows port name"},
        {"com12:", "Windows port name"},
        {"\\\\.\\COM10", "Windows port name"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"COMPUTER", "not a device path"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.port);
        const TSerialSetup setup = SerialSetupOf(WithPort(c.port));
        if (*c.problem == '\0') {
            EXPECT_TRUE(setup.Problems.empty());
            EXPECT_EQ(setup.Config.Device, c.port);
        } else {
            ASSERT_EQ(setup.Problems.size(), 1u);
            EXPECT_NE(setup.Problems[0].find(c.problem), std::string::npos) << setup.Problems[0];
        }
    }
}

TEST(SerialSettingsTest, ParityCheck) {
    TSettings s = WithPort();
    s.SetParityCheck(true);
    // CheckParity only takes effect when a parity is chosen. ParityReplace is accepted, but it
    // adds a note.
    EXPECT_FALSE(SerialSetupOf(s).Config.CheckParity) << "nothing to check without parity";
    s.SetParity(prEven);
    s.SetParityReplace(true);
    const TSerialSetup setup = SerialSetupOf(s);
    EXPECT_TRUE(setup.Config.CheckParity);
    EXPECT_TRUE(Mentions(setup.Notes, "ParityReplace"));
}

TEST(SerialSettingsTest, AllProblemsAtOnce) {
    TSettings s = WithPort("COM1");
    s.SetBaudrate(brCustom);
    s.SetStopbits(sbOne5StopBits);
    // Problems are collected rather than stopping at the first one: the Windows port name, the
    // custom rate and the 1.5 stop bits each add one, three in all.
    EXPECT_EQ(SerialSetupOf(s).Problems.size(), 3u);
}

}  // namespace
}  // namespace hox::bridge
