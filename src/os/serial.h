// The serial port: a character device (a UART, a USB adapter, a pseudo-terminal)
// opened exclusively in raw mode, through termios on Linux and the Win32
// serial API (COM ports) on Windows, with time limits on every wait. A port
// belongs to one thread at a time.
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

// How the line is driven. Every field maps to one termios setting, or to one
// field of the Windows device control block (DCB).
struct TSerialConfig {
    // A device path such as /dev/ttyUSB0; on Windows a port name such as COM3
    // or \\.\COM12.
    std::string Device;
    int BaudRate = 19200;  // bits per second; see IsSerialBaudRateSupported
    int DataBits = 8;      // 5 to 8
    TSerialParity Parity = TSerialParity::None;
    bool CheckParity = false;  // bytes that fail the parity check are dropped
    int StopBits = 1;          // 1 or 2, or kOneAndHalfStopBits
    bool RtsCtsFlow = false;   // hardware handshake; the driver owns RTS then
    bool XonXoffOut = false;   // sending pauses on the peer's XOFF until its XON
    bool XonXoffIn = false;    // XOFF and XON are sent as our input fills and drains
    uint8_t XonChar = 17;
    uint8_t XoffChar = 19;
    bool Dtr = false;  // level of DTR while the port is open
    bool Rts = false;  // level of RTS while open, without hardware handshake
};

// TSerialConfig::StopBits for 1.5 stop bits, which only the Windows drivers set.
constexpr int kOneAndHalfStopBits = 3;

// Whether this system can set this rate: termios the standard rates from 50
// up to 4000000; on Windows any rate from 50 up, the driver refusing what its
// hardware cannot do when the port is opened.
bool IsSerialBaudRateSupported(int baudRate);
// Whether this system sets 1.5 stop bits (Windows; termios has no such setting).
bool IsSerialOneAndHalfStopBitsSupported();
// Why `name` cannot name a serial port on this system ("a Windows port name",
// "not a device path"), with an example of one that can; empty when it can.
std::string SerialPortNameProblem(const std::string& name);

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
    bool IsOpen() const;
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

#ifdef _WIN32
    void* FHandle = nullptr;         // the port's HANDLE
    unsigned long FReadTimeout = 0;  // the read time limit the driver has, in ms
#else
    int FFd = -1;
#endif
    std::string FDevice;
};

}  // namespace hox
