/*
 * Implements the raw sockets of the network tests. TestSocket connects, writes whole buffers and
 * parses answers out of pending_, which Fill tops up one recv at a time, so bytes past one answer
 * stay there for the next ReadResponse, ReadUntil or ReadAll. TSilentListener holds a loopback
 * port that the kernel chose. TOneShotServer accepts one connection on that port from its own
 * thread, reads the request header and sends a fixed answer. Client and accepted sockets get a
 * ten-second send and receive timeout, so a stalled peer makes recv fail and every read loop ends.
 */
#include "support/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace hox::test {

namespace {

// Once this time passes with no progress, recv and send return -1, so Fill and WaitClosed return
// false instead of blocking.
constexpr int kSafetySeconds = 10;

void SetSafetyLimit(int fd) {
    timeval tv{kSafetySeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

}  // namespace

TestSocket::TestSocket(const std::string& host, uint16_t port, int receiveBuffer) {
    sockaddr_storage address{};
    socklen_t length;
    if (host.find(':') != std::string::npos) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr);
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &a4->sin_addr);
        length = sizeof *a4;
    }
    fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    // Set before connect so that the smaller buffer already counts when the handshake advertises
    // the receive window.
    if (receiveBuffer > 0) {
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    SetSafetyLimit(fd_);
    // Close leaves fd_ at -1, which is how callers see that the connection failed.
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        Close();
    }
}

TestSocket::~TestSocket() {
    Close();
}

void TestSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TestSocket::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may write only part of the bytes, hence the loop; MSG_NOSIGNAL turns writing to a
        // closed peer into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool TestSocket::Fill() {
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        return false;
    }
    pending_.append(buf, static_cast<size_t>(n));
    return true;
}

std::optional<TestResponse> TestSocket::ReadResponse(bool head) {
    size_t end;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!Fill()) {
            return std::nullopt;
        }
    }
    TestResponse r;
    // The header keeps its last CRLF so that the line loop below finds an end for every line;
    // erasing end + 4 also drops the blank line, so pending_ now starts at the body.
    std::string header = pending_.substr(0, end + 2);
    pending_.erase(0, end + 4);
    size_t lineEnd = header.find("\r\n");
    std::string statusLine = header.substr(0, lineEnd);
    // For example, "HTTP/1.1 404 Not Found" gives status 404 (the characters at 9 to 11) and
    // reason "Not Found" (from 13 on).
    if (statusLine.compare(0, 9, "HTTP/1.1 ") != 0 || statusLine.size() < 12) {
        return std::nullopt;
    }
    r.status = std::stoi(statusLine.substr(9, 3));
    r.reason = statusLine.size() > 13 ? statusLine.substr(13) : "";
    // Names are lower-cased and leading spaces are cut from values; lines without a colon are
    // skipped, and a repeated name keeps its last value.
    for (size_t pos = lineEnd + 2; pos < header.size();) {
        size_t next = header.find("\r\n", pos);
        std::string line = header.substr(pos, next - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            size_t value = line.find_first_not_of(' ', colon + 1);
            r.headers[Lower(line.substr(0, colon))] =
                value == std::string::npos ? "" : line.substr(value);
        }
        pos = next + 2;
    }
    size_t length = 0;
    // In the other cases length stays 0: the body is empty and any bytes that follow stay in
    // pending_.
    if (!head && r.status >= 200 && r.status != 204 && r.status != 304 &&
        r.HasHeader("content-length")) {
        length = std::stoul(r.Header("content-length"));
    }
    // Bytes past the body, such as a pipelined next answer, stay in pending_.
    while (pending_.size() < length) {
        if (!Fill()) {
            return std::nullopt;
        }
    }
    r.body = pending_.substr(0, length);
    pending_.erase(0, length);
    return r;
}

bool TestSocket::ReadUntil(std::string_view marker) {
    while (pending_.find(marker) == std::string::npos) {
        if (!Fill()) {
            return false;
        }
    }
    return true;
}

// Reads until close, error or timeout, then hands over everything buffered, including bytes that
// earlier reads left unused.
std::string TestSocket::ReadAll() {
    while (Fill()) {
    }
    std::string all;
    all.swap(pending_);
    return all;
}

// Reads straight from the socket and throws the bytes away; pending_ is left as it is.
bool TestSocket::WaitClosed() {
    char buf[65536];
    for (;;) {
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (n < 0) {
            return false;
        }
    }
}

// The zeroed port asks the kernel to pick one, and getsockname reads it back. If any step fails,
// Port() stays 0. Connections complete in the backlog without accept, so clients connect and then
// hear nothing.
TSilentListener::TSilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), length) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port_ = ntohs(a.sin_port);
    }
}

TSilentListener::~TSilentListener() {
    ::close(fd_);
}

TOneShotServer::TOneShotServer(std::string answer) {
    // listener_ is built before the constructor body runs, so the port is listening before this
    // thread accepts.
    thread_ = std::thread([this, answer = std::move(answer)] {
        int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        // peer owns fd and closes it when the thread ends, which the client sees as the end of the
        // answer.
        TestSocket peer(fd);
        SetSafetyLimit(fd);
        peer.ReadUntil("\r\n\r\n");
        peer.Send(answer);
    });
}

// Runs before listener_ is destroyed, so the thread never accepts on a closed socket.
TOneShotServer::~TOneShotServer() {
    thread_.join();
}

// Binds ::1 with port 0 only to see whether the address exists; no connection is made.
bool HaveIpv6Loopback() {
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace hox::test
