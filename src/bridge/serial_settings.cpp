/*
 * Turns the serial settings of a TSettings into a TSerialConfig for the line. Every setting that
 * cannot be driven goes into Problems, and every one that is used differently than it reads goes
 * into Notes. SerialSetupOf runs four mappers in turn on one shared TSerialSetup: port, baud rate,
 * character format, then flow control. Each mapper writes only its own Config fields and appends
 * its own messages, so a fault in one still lets the others report. DescribeSerialConfig turns a
 * finished Config into one log line.
 */
#include "bridge/serial_settings.h"

#include <cstdint>

#include "formats/regional.h"
#include "formats/text.h"

namespace hox::bridge {

namespace {

#ifdef _WIN32
// The port suggested in the message about an empty Comport; it is only text for that hint.
constexpr const char* kExamplePort = "COM3";
#else
constexpr const char* kExamplePort = "/dev/ttyUSB0";
#endif

// Gives "Setting name" when the ordinal has a name in the table, or "Setting has the unknown value
// N" when it has none. For example, ordinal 9 with no entry gives "Baudrate has the unknown value
// 9". It is used both as a whole complaint and as the start of longer messages.
std::string Named(std::span<const TEnumName> names, std::string_view setting, uint8_t ordinal) {
    std::string_view name = EnumName(names, ordinal);
    return std::string(setting) + (name.empty()
                                       ? " has the unknown value " + std::to_string(ordinal)
                                       : " " + std::string(name));
}

// An empty port and a name that SerialPortNameProblem rejects both become Problems. The port is
// copied into Config either way, so Device is set even when the link must not start.
void MapComport(const TSettings& s, TSerialSetup& setup) {
    const std::string& port = s.Comport();
    if (port.empty()) {
        setup.Problems.push_back(
            "Comport is not set: name the boiler's serial port, for instance "
            "hoxmonctl settings set settings.dat Comport=" +
            std::string(kExamplePort));
    } else if (std::string problem = SerialPortNameProblem(port); !problem.empty()) {
        setup.Problems.push_back(problem);
    }
    setup.Config.Device = port;
}

void MapBaudrate(const TSettings& s, TSerialSetup& setup) {
    const uint8_t ordinal = s.Baudrate();
    // An ordinal with no name stops here, before it is used below to index the names table.
    if (EnumName(BaudRateNames(), ordinal).empty()) {
        setup.Problems.push_back(Named(BaudRateNames(), "Baudrate", ordinal));
        return;
    }
    // The alias of every named rate but brCustom is its number of bits per second.
    int bits = 0;
    // An alias that does not parse as an integer, as with brCustom, carries no rate, so it becomes
    // a Problem instead of a BaudRate.
    if (!TryStrToInt(BaudRateNames()[ordinal].Alias, bits)) {
        setup.Problems.push_back(
            "Baudrate brCustom names no rate: choose a standard one such as br19200");
        return;
    }
    // A rate can be named and still be refused by the platform. For example, a named rate whose
    // alias is 128000 is reported with its name and "(128000 baud)".
    if (!IsSerialBaudRateSupported(bits)) {
        setup.Problems.push_back(Named(BaudRateNames(), "Baudrate", ordinal) + " (" +
                                 std::to_string(bits) +
                                 " baud) is not a rate the serial drivers of this system can set");
        return;
    }
    // Reached only when the rate is named, numeric and supported, so BaudRate never holds a
    // refused value.
    setup.Config.BaudRate = bits;
}

void MapCharacterFormat(const TSettings& s, TSerialSetup& setup) {
    // The three switches work independently, so a bad Databits value still lets Parity and
    // Stopbits be mapped or reported.
    switch (s.Databits()) {
        case dbFive:
            setup.Config.DataBits = 5;
            break;
        case dbSix:
            setup.Config.DataBits = 6;
            break;
        case dbSeven:
            setup.Config.DataBits = 7;
            break;
        case dbEight:
            setup.Config.DataBits = 8;
            break;
        default:
            setup.Problems.push_back(Named(DataBitsNames(), "Databits", s.Databits()));
    }
    switch (s.Parity()) {
        case prNone:
            setup.Config.Parity = TSerialParity::None;
            break;
        case prOdd:
            setup.Config.Parity = TSerialParity::Odd;
            break;
        case prEven:
            setup.Config.Parity = TSerialParity::Even;
            break;
        case prMark:
            setup.Config.Parity = TSerialParity::Mark;
            break;
        case prSpace:
            setup.Config.Parity = TSerialParity::Space;
            break;
        default:
            setup.Problems.push_back(Named(ParityBitsNames(), "Parity", s.Parity()));
    }
    switch (s.Stopbits()) {
        case sbOneStopBit:
            setup.Config.StopBits = 1;
            break;
        case sbTwoStopBits:
            setup.Config.StopBits = 2;
            break;
        case sbOne5StopBits:
            // 1.5 stop bits become the kOneAndHalfStopBits marker only where the platform supports
            // them. Otherwise this is a Problem and StopBits keeps the value it had.
            if (IsSerialOneAndHalfStopBitsSupported()) {
                setup.Config.StopBits = kOneAndHalfStopBits;
            } else {
                setup.Problems.push_back(
                    "Stopbits sbOne5StopBits (1.5 stop bits) cannot be set through termios; "
                    "choose 1 or 2");
            }
            break;
        default:
            setup.Problems.push_back(Named(StopBitsNames(), "Stopbits", s.Stopbits()));
    }
    // Parity checking stays off under prNone even when ParityCheck asks for it, because there is
    // no parity bit to check.
    setup.Config.CheckParity = s.ParityCheck() && s.Parity() != prNone;
    // ParityReplace has no counterpart in the config. It draws a Note only when checking is
    // actually on.
    if (setup.Config.CheckParity && s.ParityReplace()) {
        setup.Notes.push_back(
            "ParityReplace is not supported: bytes that fail the parity check are dropped");
    }
}

// fcHardware and fcSoftware set the handshakes themselves, fcCustom takes XonXoffIn and XonXoffOut
// from the settings, and fcNone sets nothing. An unknown mode returns before DTR and RTS are
// copied.
void MapFlowControl(const TSettings& s, TSerialSetup& setup) {
    switch (s.FlowControl()) {
        case fcHardware:
            setup.Config.RtsCtsFlow = true;
            break;
        case fcSoftware:
            setup.Config.XonXoffIn = true;
            setup.Config.XonXoffOut = true;
            break;
        case fcNone:
            break;
        case fcCustom:
            setup.Config.XonXoffIn = s.XonXoffIn();
            setup.Config.XonXoffOut = s.XonXoffOut();
            break;
        default:
            setup.Problems.push_back(Named(FlowControlNames(), "FlowControl", s.FlowControl()));
            return;
    }
    // Whether XON/XOFF is in effect is read from the Config just set, not from the raw settings.
    // So XonXoffIn/Out given together with fcHardware or fcNone do not trigger the character
    // checks below.
    const bool xonXoff = setup.Config.XonXoffIn || setup.Config.XonXoffOut;
    if (s.FlowControl() != fcCustom && (s.XonXoffIn() || s.XonXoffOut())) {
        setup.Notes.push_back(Named(FlowControlNames(), "FlowControl", s.FlowControl()) +
                              " decides the flow control; XonXoffIn and XonXoffOut count only "
                              "with fcCustom");
    }
    setup.Config.Dtr = s.DTR();
    setup.Config.Rts = s.RTS();
    // Without XON/XOFF the character codes are never used, so they are not checked.
    if (!xonXoff) {
        return;
    }
    const int32_t xon = s.XonChar();
    const int32_t xoff = s.XoffChar();
    // Both codes are checked together and reported in one message. For example, XonChar 300 with
    // XoffChar 19 gives "XonChar 300 and XoffChar 19 must both be byte codes 0 to 255".
    if (xon < 0 || xon > 255 || xoff < 0 || xoff > 255) {
        setup.Problems.push_back("XonChar " + std::to_string(xon) + " and XoffChar " +
                                 std::to_string(xoff) + " must both be byte codes 0 to 255");
        return;
    }
    if (xon == xoff) {
        setup.Problems.push_back("XonChar and XoffChar are both " + std::to_string(xon) +
                                 "; XON/XOFF flow control needs two different codes");
        return;
    }
    // The swapped pair is accepted, because only agreement with the boiler matters, but it is
    // flagged in a Note.
    if (xon == 19 && xoff == 17) {
        setup.Notes.push_back(
            "XonChar is 19 (DC3) and XoffChar 17 (DC1), the reverse of the usual pair; the "
            "boiler must use the same codes");
    }
    // The range check above guarantees both values fit in a byte, so these casts lose nothing.
    setup.Config.XonChar = static_cast<uint8_t>(xon);
    setup.Config.XoffChar = static_cast<uint8_t>(xoff);
}

}  // namespace

TSerialSetup SerialSetupOf(const TSettings& settings) {
    TSerialSetup setup;
    MapComport(settings, setup);
    MapBaudrate(settings, setup);
    MapCharacterFormat(settings, setup);
    MapFlowControl(settings, setup);
    return setup;
}

std::string DescribeSerialConfig(const TSerialConfig& config) {
    // The parity letter is picked by the enumerator's integer value. This table must therefore
    // stay in TSerialParity's order of None, Odd, Even, Mark, Space; for example, 8 data bits,
    // Even and 1 stop bit give "8E1".
    static constexpr char kParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
    std::string text = config.Device + ", " + std::to_string(config.BaudRate) + " baud, ";
    text += std::to_string(config.DataBits);
    text += kParityLetters[static_cast<int>(config.Parity)];
    text += config.StopBits == kOneAndHalfStopBits ? "1.5" : std::to_string(config.StopBits);
    if (config.CheckParity) {
        text += " (parity checked)";
    }
    // RTS/CTS is tested before XON/XOFF, so a config that has both shows only the handshake.
    if (config.RtsCtsFlow) {
        text += ", RTS/CTS handshake";
    } else if (config.XonXoffIn && config.XonXoffOut) {
        text += ", XON/XOFF both ways";
    } else if (config.XonXoffIn) {
        text += ", XON/XOFF on input";
    } else if (config.XonXoffOut) {
        text += ", XON/XOFF on output";
    } else {
        text += ", no flow control";
    }
    text += config.Dtr ? ", DTR on" : ", DTR off";
    // The RTS level is left out under RTS/CTS handshake, where the handshake drives that line.
    if (!config.RtsCtsFlow) {
        text += config.Rts ? ", RTS on" : ", RTS off";
    }
    return text;
}

}  // namespace hox::bridge
