// The serial port: a character device (a UART, a USB adapter, a pseudo-terminal)
// opened exclusively in raw mode through termios, with time limits on every
// wait. A port belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/errors.h"

namespace hox {

// The device cannot be opened or configured, failed, or went away.
class ESerialError : public EError {
  public:
    using EError::EError;
};

enum class TSerialParity { None, Odd, Even, Mark, Space };

// How the line is driven. Every field maps to one termios setting.
struct TSerialConfig {
    std::string Device;    // a device path such as /dev/ttyUSB0
    int BaudRate = 19200;  // bits per second; see IsSerialBaudRateSupported
    int DataBits = 8;      // 5 to 8
    TSerialParity Parity = TSerialParity::None;
    bool CheckParity = false;  // bytes that fail the parity check are dropped
    int StopBits = 1;          // 1 or 2
    bool RtsCtsFlow = false;   // hardware handshake; the driver owns RTS then
    bool XonXoffOut = false;   // sending pauses on the peer's XOFF until its XON
    bool XonXoffIn = false;    // XOFF and XON are sent as our input fills and drains
    uint8_t XonChar = 17;
    uint8_t XoffChar = 19;
    bool Dtr = false;  // level of DTR while the port is open
    bool Rts = false;  // level of RTS while open, without hardware handshake
};

// Whether termios can set this rate (the standard rates from 50 up to 4000000).
bool IsSerialBaudRateSupported(int baudRate);

class TSerialPort {
  public:
    TSerialPort() = default;
    ~TSerialPort() { Close(); }
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Opens the device for this process alone and applies config. Throws
    // ESerialError naming the device and the cause; the port is closed then.
    void Open(const TSerialConfig& config);
    // Drops output not yet sent and closes; DTR and RTS fall. Never waits for
    // a line held by flow control.
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    const std::string& Device() const { return FDevice; }

    // Hands all bytes to the driver, waiting at most timeout for room (a peer
    // holding XOFF or CTS). Throws ESerialError on failure or timeout.
    void Write(std::string_view bytes, std::chrono::milliseconds timeout);
    // Waits at most timeout until the driver has sent everything written;
    // returns whether it has.
    bool Drain(std::chrono::milliseconds timeout);
    // Waits at most timeout for input and returns what has arrived, up to max
    // (> 0) bytes; empty when nothing came. Throws ESerialError when the device
    // failed or went away (hang-up, adapter pulled).
    std::string Read(size_t max, std::chrono::milliseconds timeout);

  private:
    [[noreturn]] void Fail(const std::string& what, int error);

    int FFd = -1;
    std::string FDevice;
};

}  // namespace hox
