#include "os/socket_wait.h"

#include <winsock2.h>

#include <cstring>

#include "os/errors.h"
#include "os/win32_util.h"

namespace hox {

namespace {

// Winsock counts its users: each user starts and ends it once.
class TWinsock {
  public:
    TWinsock() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            throw EInOutError("Winsock cannot start");
        }
    }
    ~TWinsock() { WSACleanup(); }
    TWinsock(const TWinsock&) = delete;
    TWinsock& operator=(const TWinsock&) = delete;
};

std::string LastSocketError(const std::string& what) {
    return what + ": " + win32::ErrorText(static_cast<DWORD>(WSAGetLastError()));
}

}  // namespace

// WSAPoll waits on sockets only, so the wake-up is a UDP socket on the
// loopback address that is connected to itself: it polls readable while a
// datagram that Wake sent waits in it.
struct TSocketWait::TImpl {
    TWinsock Winsock;
    SOCKET Wake = INVALID_SOCKET;

    ~TImpl() {
        if (Wake != INVALID_SOCKET) {
            closesocket(Wake);
        }
    }
};

TSocketWait::TSocketWait() : FImpl(std::make_unique<TImpl>()) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        throw EInOutError(LastSocketError("no wake-up socket"));
    }
    FImpl->Wake = s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        throw EInOutError(LastSocketError("no wake-up socket"));
    }
}

TSocketWait::~TSocketWait() = default;

TSocketWait::TReady TSocketWait::Wait(int socket, bool wantWrite,
                                      std::chrono::milliseconds timeout) {
    WSAPOLLFD fds[2] = {{static_cast<SOCKET>(socket), POLLRDNORM, 0}, {FImpl->Wake, POLLRDNORM, 0}};
    if (wantWrite) {
        fds[0].events |= POLLWRNORM;
    }
    if (WSAPoll(fds, 2, static_cast<INT>(timeout.count())) == SOCKET_ERROR) {
        throw EInOutError(LastSocketError("WSAPoll"));
    }
    if (fds[1].revents != 0) {
        char drain[64];
        while (recv(FImpl->Wake, drain, sizeof drain, 0) > 0) {
        }
    }
    TReady ready;
    ready.Readable = (fds[0].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
    ready.Writable = (fds[0].revents & POLLWRNORM) != 0;
    return ready;
}

void TSocketWait::Wake() {
    const char byte = 1;
    // A full buffer already holds a wake-up.
    send(FImpl->Wake, &byte, 1, 0);
}

bool WaitWritable(int socket, std::chrono::milliseconds timeout) {
    WSAPOLLFD fd = {static_cast<SOCKET>(socket), POLLWRNORM, 0};
    return WSAPoll(&fd, 1, static_cast<INT>(timeout.count())) > 0 && (fd.revents & POLLWRNORM) != 0;
}

void FailWritesToClosedSockets() {}

std::string SocketErrorText(int code) {
    // Winsock's codes start at 10000; below are the C runtime's.
    if (code >= WSABASEERR) {
        return win32::ErrorText(static_cast<DWORD>(code));
    }
    return std::strerror(code);
}

}  // namespace hox
