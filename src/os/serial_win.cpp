#include "os/serial.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "os/win32_util.h"

namespace hox {

namespace {

using TClock = std::chrono::steady_clock;

HANDLE PortHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// "COM3", "com12:" and other bare names go to the device namespace, "\\.\COM12":
// the short form reaches COM1 to COM9 only. A name with a path in it is taken
// as it is.
std::wstring DevicePath(std::string name) {
    if (!name.empty() && name.back() == ':') {
        name.pop_back();
    }
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
        return win32::Widen(name);
    }
    return L"\\\\.\\" + win32::Widen(name);
}

// The errors with which a driver answers for a device that has gone: a USB
// adapter pulled, a virtual port removed.
bool IsGone(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_GEN_FAILURE:
        case ERROR_INVALID_HANDLE:
        case ERROR_NOT_READY:
        case ERROR_OPERATION_ABORTED:
            return true;
        default:
            return false;
    }
}

BYTE ParityOf(TSerialParity parity) {
    switch (parity) {
        case TSerialParity::Odd:
            return ODDPARITY;
        case TSerialParity::Even:
            return EVENPARITY;
        case TSerialParity::Mark:
            return MARKPARITY;
        case TSerialParity::Space:
            return SPACEPARITY;
        case TSerialParity::None:
            break;
    }
    return NOPARITY;
}

BYTE StopBitsOf(int stopBits) {
    if (stopBits == kOneAndHalfStopBits) {
        return ONE5STOPBITS;
    }
    return stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
}

DWORD Milliseconds(std::chrono::milliseconds d) {
    return static_cast<DWORD>(std::clamp<int64_t>(d.count(), 1, MAXDWORD - 1));
}

}  // namespace

bool IsSerialBaudRateSupported(int baudRate) {
    return baudRate >= 50;
}

bool IsSerialOneAndHalfStopBitsSupported() {
    return true;
}

std::string SerialPortNameProblem(const std::string& name) {
    if (name.front() == '/') {
        return "Comport \"" + name +
               "\" is a Linux device path: name the COM port, for instance COM3";
    }
    return {};
}

bool TSerialPort::IsOpen() const {
    return FHandle != nullptr;
}

void TSerialPort::Fail(const std::string& what, int error) {
    throw ESerialError(FDevice + ": " + what + ": " + win32::ErrorText(static_cast<DWORD>(error)));
}

void TSerialPort::Open(const TSerialConfig& config) {
    Close();
    FDevice = config.Device;
    if (!IsSerialBaudRateSupported(config.BaudRate)) {
        throw ESerialError(FDevice + ": " + std::to_string(config.BaudRate) +
                           " baud cannot be set on this system");
    }
    if (config.DataBits < 5 || config.DataBits > 8 ||
        (config.StopBits != 1 && config.StopBits != 2 && config.StopBits != kOneAndHalfStopBits)) {
        throw ESerialError(FDevice + ": invalid character format");
    }

    // No sharing: two programs reading one line would each get half the frames.
    const HANDLE handle = CreateFileW(DevicePath(FDevice).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            throw ESerialError(FDevice + ": no such port (not plugged in, or another name)");
        }
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            throw ESerialError(FDevice + ": in use by another program");
        }
        Fail("cannot open", static_cast<int>(error));
    }
    FHandle = handle;
    FReadTimeout = 0;
    try {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle, &dcb)) {
            throw ESerialError(FDevice + ": not a serial port");
        }
        dcb.BaudRate = static_cast<DWORD>(config.BaudRate);
        dcb.fBinary = TRUE;
        dcb.ByteSize = static_cast<BYTE>(config.DataBits);
        dcb.Parity = ParityOf(config.Parity);
        dcb.fParity = config.CheckParity && config.Parity != TSerialParity::None;
        dcb.StopBits = StopBitsOf(config.StopBits);
        dcb.fOutxCtsFlow = config.RtsCtsFlow;
        dcb.fRtsControl = config.RtsCtsFlow ? RTS_CONTROL_HANDSHAKE
                          : config.Rts      ? RTS_CONTROL_ENABLE
                                            : RTS_CONTROL_DISABLE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fDtrControl = config.Dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        dcb.fOutX = config.XonXoffOut;
        dcb.fInX = config.XonXoffIn;
        // Our XOFF must not hold our own output (as IXOFF alone does not).
        dcb.fTXContinueOnXoff = TRUE;
        dcb.XonChar = static_cast<char>(config.XonChar);
        dcb.XoffChar = static_cast<char>(config.XoffChar);
        if (config.XonXoffIn && (dcb.XonLim == 0 || dcb.XoffLim == 0)) {
            dcb.XonLim = 512;
            dcb.XoffLim = 512;
        }
        // Bytes that fail the parity check are dropped (as termios's IGNPAR),
        // not replaced; nothing ends a read early or aborts it on an error.
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        dcb.fAbortOnError = FALSE;
        dcb.EofChar = 0;
        dcb.EvtChar = 0;
        if (!SetCommState(handle, &dcb)) {
            Fail("cannot apply the line settings", static_cast<int>(GetLastError()));
        }
        // Bytes that arrived before the line was set up are not to be trusted.
        PurgeComm(handle, PURGE_RXABORT | PURGE_RXCLEAR);
    } catch (...) {
        CloseHandle(handle);
        FHandle = nullptr;
        throw;
    }
}

void TSerialPort::Close() {
    if (FHandle == nullptr) {
        return;
    }
    // Output held back by flow control would keep the driver busy after the
    // close; it is dropped, as on Linux.
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(PortHandle(FHandle), &errors, &status) && status.cbOutQue > 0) {
        PurgeComm(PortHandle(FHandle), PURGE_TXABORT | PURGE_TXCLEAR);
    }
    CloseHandle(PortHandle(FHandle));
    FHandle = nullptr;
}

void TSerialPort::Write(std::string_view bytes, std::chrono::milliseconds timeout) {
    if (FHandle == nullptr) {
        throw ESerialError(FDevice + ": not open");
    }
    // The driver ends a write that the line does not take within the limit.
    COMMTIMEOUTS limits{};
    limits.ReadIntervalTimeout = MAXDWORD;
    limits.ReadTotalTimeoutMultiplier = MAXDWORD;
    limits.ReadTotalTimeoutConstant = Milliseconds(timeout);
    limits.WriteTotalTimeoutConstant = Milliseconds(timeout);
    if (!SetCommTimeouts(PortHandle(FHandle), &limits)) {
        Fail("cannot set the time limits", static_cast<int>(GetLastError()));
    }
    FReadTimeout = limits.ReadTotalTimeoutConstant;
    const auto deadline = TClock::now() + timeout;
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(PortHandle(FHandle), bytes.data(), static_cast<DWORD>(bytes.size()),
                       &written, nullptr)) {
            const DWORD error = GetLastError();
            if (IsGone(error)) {
                throw ESerialError(FDevice + ": the device went away");
            }
            Fail("write failed", static_cast<int>(error));
        }
        bytes.remove_prefix(written);
        if (!bytes.empty() && TClock::now() >= deadline) {
            throw ESerialError(FDevice + ": the line took no output for " +
                               std::to_string(timeout.count()) + " ms");
        }
    }
}

bool TSerialPort::Drain(std::chrono::milliseconds timeout) {
    if (FHandle == nullptr) {
        return false;
    }
    // FlushFileBuffers would wait without a limit for a line held by flow
    // control.
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(PortHandle(FHandle), &errors, &status)) {
            return false;
        }
        if (status.cbOutQue == 0) {
            return true;
        }
        if (TClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string TSerialPort::Read(size_t max, std::chrono::milliseconds timeout) {
    if (FHandle == nullptr) {
        throw ESerialError(FDevice + ": not open");
    }
    // With both of these at MAXDWORD a read returns at once with what has
    // arrived, or waits up to the constant for the first byte.
    const DWORD wait = Milliseconds(timeout);
    if (wait != FReadTimeout) {
        COMMTIMEOUTS limits{};
        limits.ReadIntervalTimeout = MAXDWORD;
        limits.ReadTotalTimeoutMultiplier = MAXDWORD;
        limits.ReadTotalTimeoutConstant = wait;
        limits.WriteTotalTimeoutConstant = wait;
        if (!SetCommTimeouts(PortHandle(FHandle), &limits)) {
            const DWORD error = GetLastError();
            if (IsGone(error)) {
                throw ESerialError(FDevice + ": the device went away");
            }
            Fail("cannot set the time limits", static_cast<int>(error));
        }
        FReadTimeout = wait;
    }
    std::string bytes(max, '\0');
    DWORD n = 0;
    if (!ReadFile(PortHandle(FHandle), bytes.data(), static_cast<DWORD>(max), &n, nullptr)) {
        const DWORD error = GetLastError();
        if (IsGone(error)) {
            throw ESerialError(FDevice + ": the device went away");
        }
        Fail("read failed", static_cast<int>(error));
    }
    bytes.resize(n);
    if (n == 0) {
        // An empty read does not tell a quiet line from a device that has
        // gone; the driver's report on the line does, failing for the latter
        // (and clearing any line error that would stop the next read).
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(PortHandle(FHandle), &errors, &status)) {
            const DWORD error = GetLastError();
            if (IsGone(error)) {
                throw ESerialError(FDevice + ": the device went away");
            }
            Fail("cannot read the line's state", static_cast<int>(error));
        }
    }
    return bytes;
}

}  // namespace hox
