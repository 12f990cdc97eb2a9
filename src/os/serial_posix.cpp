/*
 * Opens and drives a serial line on Linux through termios. Open checks the requested rate and
 * character format, opens the device non-blocking and locks it against other programs. It then
 * puts the line in raw mode with the asked parity, stop bits, flow control and modem lines, and
 * drops stale input. Write, Drain and Read wait on the descriptor with poll or short sleeps
 * against a time limit, so they never block past it. FFd is the shared state: -1 means closed, on
 * which Write and Read throw and Drain returns false, and errors surface as ESerialError carrying
 * the device name.
 */
#include "os/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

namespace hox {

namespace {

using TClock = std::chrono::steady_clock;

// Pairs a numeric rate with the speed_t constant that cfsetispeed and cfsetospeed take.
struct TBaudRate {
    int Bits;
    speed_t Speed;
};

// Only rates listed here can be set; a request such as 14400 finds no entry and Open rejects it.
constexpr TBaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Linear search for an exact match; returns a pointer into the static table, valid for the
// program's life, or nullptr for an unlisted rate.
const TBaudRate* FindBaudRate(int bits) {
    for (const TBaudRate& rate : kBaudRates) {
        if (rate.Bits == bits) {
            return &rate;
        }
    }
    return nullptr;
}

// Open has already rejected counts outside 5 to 8, so the CS8 default only ever serves 8.
tcflag_t CharacterSize(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// "COM3", "com12:", "\\.\COM10": names of the Windows port namespace, which
// has no counterpart on Linux.
bool IsWindowsPortName(std::string_view name) {
    // Strips an optional device-namespace prefix and one trailing colon, then requires "com" in
    // any case followed by digits only: "\\.\COM10" becomes "COM10" and passes, "COM" is shorter
    // than four characters and fails, "COMx" fails the digit test.
    if (name.substr(0, 4) == "\\\\.\\") {
        name.remove_prefix(4);
    }
    if (!name.empty() && name.back() == ':') {
        name.remove_suffix(1);
    }
    if (name.size() < 4) {
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != "com"[i]) {
            return false;
        }
    }
    for (char c : name.substr(3)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Rounded up so 0.4 ms left becomes 1 rather than a busy 0, and clamped at 0 so a passed deadline
// makes poll return at once.
int PollTimeout(TClock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
    return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

}  // namespace

// Open uses the same lookup, so this answer and Open never disagree.
bool IsSerialBaudRateSupported(int baudRate) {
    return FindBaudRate(baudRate) != nullptr;
}

// Matches Open, which accepts only 1 or 2 stop bits here.
bool IsSerialOneAndHalfStopBitsSupported() {
    return false;
}

// Empty result means the name looks usable. The Windows check comes first so "COM3" gets that hint
// rather than the generic relative-path one.
std::string SerialPortNameProblem(const std::string& name) {
    if (IsWindowsPortName(name)) {
        return "Comport \"" + name +
               "\" is a Windows port name and names no device on Linux: set the device path, "
               "for instance /dev/ttyUSB0 or /dev/ttyS0";
    }
    if (name.front() != '/') {
        return "Comport \"" + name +
               "\" is not a device path: set the whole path, for instance /dev/" + name;
    }
    return {};
}

bool TSerialPort::IsOpen() const {
    return FFd >= 0;
}

// Always throws, so code after a call to it is not reached.
void TSerialPort::Fail(const std::string& what, int error) {
    throw ESerialError(FDevice + ": " + what + ": " + std::strerror(error));
}

// Closing first releases any old descriptor and its lock before the new device is tried.
void TSerialPort::Open(const TSerialConfig& config) {
    Close();
    FDevice = config.Device;
    const TBaudRate* rate = FindBaudRate(config.BaudRate);
    if (rate == nullptr) {
        throw ESerialError(FDevice + ": " + std::to_string(config.BaudRate) +
                           " baud cannot be set on this system");
    }
    // Checked before any system call, so a bad configuration leaves the port closed without
    // touching the device.
    if (config.DataBits < 5 || config.DataBits > 8 ||
        (config.StopBits != 1 && config.StopBits != 2)) {
        throw ESerialError(FDevice + ": invalid character format");
    }

    // Non-blocking: every wait goes through poll with a time limit.
    const int fd = ::open(FDevice.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail("cannot open", errno);
    }
    // From here FFd is set, so every failure must pass through the catch below, which closes it.
    FFd = fd;
    try {
        // Rejects regular files and other non-terminals before the termios calls, which would fail
        // with a less clear error.
        if (!::isatty(FFd)) {
            throw ESerialError(FDevice + ": not a serial device");
        }
        // Two programs reading one line would each get half the frames.
        if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
            // LOCK_NB fails at once instead of waiting; EWOULDBLOCK means another descriptor holds
            // the lock, and any other errno is reported as it is.
            Fail(errno == EWOULDBLOCK ? "in use by another program" : "cannot lock", errno);
        }
        ::ioctl(FFd, TIOCEXCL);

        // Starts from the current settings so fields not touched below keep the driver's values.
        termios tio{};
        if (::tcgetattr(FFd, &tio) != 0) {
            Fail("cannot read the line settings", errno);
        }
        ::cfmakeraw(&tio);
        // cfmakeraw turns off echo, line editing and signal characters; this then clears every
        // framing and flow bit so only those set below apply.
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        // CLOCAL ignores the modem status lines, CREAD enables the receiver, HUPCL lowers the
        // modem lines on last close.
        tio.c_cflag |= CLOCAL | CREAD | HUPCL | CharacterSize(config.DataBits);
        // Mark and Space use CMSPAR, which fixes the parity bit: with PARODD it is always 1,
        // without it always 0.
        switch (config.Parity) {
            case TSerialParity::None:
                break;
            case TSerialParity::Odd:
                tio.c_cflag |= PARENB | PARODD;
                break;
            case TSerialParity::Even:
                tio.c_cflag |= PARENB;
                break;
            case TSerialParity::Mark:
                tio.c_cflag |= PARENB | PARODD | CMSPAR;
                break;
            case TSerialParity::Space:
                tio.c_cflag |= PARENB | CMSPAR;
                break;
        }
        if (config.StopBits == 2) {
            tio.c_cflag |= CSTOPB;
        }
        if (config.RtsCtsFlow) {
            tio.c_cflag |= CRTSCTS;
        }
        tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR);
        if (config.XonXoffOut) {
            tio.c_iflag |= IXON;
        }
        if (config.XonXoffIn) {
            tio.c_iflag |= IXOFF;
        }
        // INPCK checks parity on input and IGNPAR drops bytes that fail it; with no parity there
        // is nothing to check.
        if (config.CheckParity && config.Parity != TSerialParity::None) {
            tio.c_iflag |= INPCK | IGNPAR;
        }
        tio.c_cc[VSTART] = config.XonChar;
        tio.c_cc[VSTOP] = config.XoffChar;
        // VMIN 0 and VTIME 0 make read return at once with whatever is buffered, possibly nothing;
        // waiting is left to poll.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, rate->Speed);
        ::cfsetospeed(&tio, rate->Speed);
        if (::tcsetattr(FFd, TCSANOW, &tio) != 0) {
            Fail("cannot apply the line settings", errno);
        }

        // Devices without modem lines (pseudo-terminals, some adapters) refuse
        // these requests; there is nothing to set on them.
        const auto setLine = [&](int line, bool on, const char* failure) {
            // TIOCMBIS raises and TIOCMBIC lowers the bits in line; any error other than ENOTTY or
            // EINVAL throws with the given message.
            if (::ioctl(FFd, on ? TIOCMBIS : TIOCMBIC, &line) != 0 && errno != ENOTTY &&
                errno != EINVAL) {
                Fail(failure, errno);
            }
        };
        setLine(TIOCM_DTR, config.Dtr, "cannot set DTR");
        // Under RTS/CTS flow the driver drives RTS itself, so the configured level is not forced.
        if (!config.RtsCtsFlow) {
            setLine(TIOCM_RTS, config.Rts, "cannot set RTS");
        }
        // Bytes that arrived before the line was set up are not to be trusted.
        ::tcflush(FFd, TCIFLUSH);
    } catch (...) {
        ::close(FFd);
        // Reset before rethrowing so IsOpen reports closed and a later Close does not close the
        // descriptor again.
        FFd = -1;
        throw;
    }
}

// Returns at once when already closed, so Open and repeated calls may invoke it.
void TSerialPort::Close() {
    if (FFd < 0) {
        return;
    }
    // Output still queued (a line stopped by flow control) would hold close()
    // until the driver's closing wait ends. Only then is it dropped: on a
    // pseudo-terminal a flush also drops what the other side has not read yet.
    int queued = 0;
    // TIOCOUTQ gives the bytes still queued for output; if the ioctl fails, the queue is left as
    // it is.
    if (::ioctl(FFd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        ::tcflush(FFd, TCOFLUSH);
    }
    // The exclusive mark outlives this descriptor while others hold the device.
    ::ioctl(FFd, TIOCNXCL);
    ::close(FFd);
    // Marks the port closed so later Read and Write throw "not open" instead of using a descriptor
    // number that may be reused.
    FFd = -1;
}

// Each partial write removes what went out; EINTR retries at once, while EAGAIN or a zero-byte
// write waits in poll for room with the time left.
void TSerialPort::Write(std::string_view bytes, std::chrono::milliseconds timeout) {
    if (FFd < 0) {
        throw ESerialError(FDevice + ": not open");
    }
    // One deadline for the whole buffer, not per chunk, so a slow line cannot stretch the total
    // past timeout.
    const auto deadline = TClock::now() + timeout;
    while (!bytes.empty()) {
        const ssize_t n = ::write(FFd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            Fail("write failed", errno);
        }
        pollfd p{FFd, POLLOUT, 0};
        const int r = ::poll(&p, 1, PollTimeout(deadline));
        // An interrupted poll falls through with r < 0 and loops back to write.
        if (r < 0 && errno != EINTR) {
            Fail("wait for output failed", errno);
        }
        // The message names the full timeout, not the time that was left.
        if (r == 0) {
            throw ESerialError(FDevice + ": the line took no output for " +
                               std::to_string(timeout.count()) + " ms");
        }
        // A hang-up or error makes poll report at once on every call, so it ends the loop instead.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            throw ESerialError(FDevice + ": the device went away");
        }
    }
}

// True only if the queue empties before the deadline and tcdrain then succeeds; a closed port, a
// failed ioctl or a passed deadline give false.
bool TSerialPort::Drain(std::chrono::milliseconds timeout) {
    if (FFd < 0) {
        return false;
    }
    const auto deadline = TClock::now() + timeout;
    for (;;) {
        int queued = 0;
        if (::ioctl(FFd, TIOCOUTQ, &queued) != 0) {
            return false;
        }
        if (queued == 0) {
            // Only the transmitter's last few bytes remain: a short wait.
            return ::tcdrain(FFd) == 0;
        }
        // Tested after the queue, so a queue that empties right at the deadline still counts as
        // drained.
        if (TClock::now() >= deadline) {
            return false;
        }
        // With timeout 100 that is about 20 checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// One wait, one read of up to max bytes; an empty result means no input within timeout or an
// interrupted wait.
std::string TSerialPort::Read(size_t max, std::chrono::milliseconds timeout) {
    if (FFd < 0) {
        throw ESerialError(FDevice + ": not open");
    }
    pollfd p{FFd, POLLIN, 0};
    // Unlike Write, the whole timeout goes straight to poll, and an interrupted wait is not
    // resumed.
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0) {
        if (errno == EINTR) {
            return {};
        }
        Fail("wait for input failed", errno);
    }
    if (r == 0) {
        return {};
    }
    // Read even after a hang-up or an error: the driver may still hold bytes,
    // and read tells what the condition was.
    std::string bytes(max, '\0');
    // read may return fewer than max: asking for 256 and getting 10 yields a 10-byte string.
    const ssize_t n = ::read(FFd, bytes.data(), max);
    if (n > 0) {
        bytes.resize(static_cast<size_t>(n));
        return bytes;
    }
    // quiet means nothing to read yet; with no hang-up or error flag that is an ordinary empty
    // result.
    const bool quiet = n < 0 && (errno == EAGAIN || errno == EINTR);
    if (quiet && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
        return {};
    }
    // A zero return, EIO or POLLHUP are all taken as the device having gone.
    if (n == 0 || errno == EIO || (p.revents & POLLHUP) != 0) {
        throw ESerialError(FDevice + ": the device went away");
    }
    // A quiet read with only POLLERR or POLLNVAL set.
    if (quiet) {
        throw ESerialError(FDevice + ": the device reported an error");
    }
    Fail("read failed", errno);
}

}  // namespace hox
