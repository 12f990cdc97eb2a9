// A tiny HTTP/1.1 client on plain POSIX sockets for tests: it sends exactly the
// bytes a test gives (malformed ones included) and parses one answer. Header
// only; each call uses its own socket, so tests may use it from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hox::e2e {

// An open client socket, closed on destruction.
class TSocket {
  public:
    TSocket() = default;
    explicit TSocket(int fd) : FFd(fd) {}
    ~TSocket() { Close(); }
    TSocket(TSocket&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
    int fd() const { return FFd; }
    bool valid() const { return FFd >= 0; }
    void Close() {
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

  private:
    int FFd = -1;
};

// Connects to 127.0.0.1 (or ::1) at port; reads give up after 10 s so a test
// never hangs on a server that does not answer. Invalid on failure.
inline TSocket Connect(uint16_t port, bool ipv6 = false) {
    int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return TSocket();
    }
    TSocket s(fd);
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int rc;
    if (ipv6) {
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(port);
        addr.sin6_addr = in6addr_loopback;
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    } else {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    return rc == 0 ? std::move(s) : TSocket();
}

inline bool SendAll(const TSocket& s, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(s.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Appends what arrives to buf; false at end of stream, error or time-out.
inline bool ReadSome(const TSocket& s, std::string& buf) {
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(s.fd(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buf.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

// Whether the peer has closed the connection (reads end of stream or a reset)
// within timeoutMs; bytes that arrive first are skipped.
inline bool PeerClosed(const TSocket& s, int timeoutMs) {
    pollfd p{s.fd(), POLLIN, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc <= 0) {
            return false;
        }
        char chunk[4096];
        ssize_t n = ::recv(s.fd(), chunk, sizeof chunk, 0);
        if (n <= 0) {
            return true;
        }
    }
}

struct TAnswer {
    int Status = 0;
    std::string Reason;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;

    // The value of a header, its name compared ignoring case; empty when absent.
    std::string Header(std::string_view name) const {
        for (const auto& [n, v] : Headers) {
            if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) {
                return v;
            }
        }
        return {};
    }
    bool HasHeader(std::string_view name) const {
        for (const auto& [n, v] : Headers) {
            if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) {
                return true;
            }
        }
        return false;
    }
};

// Reads a chunked body into a.Body: size lines in hex, each chunk followed by
// CR LF, up to the chunk of size 0 and the blank line after it. False when the
// connection ends first or the framing is wrong.
inline bool ReadChunkedBody(const TSocket& s, std::string& buf, TAnswer& a) {
    for (;;) {
        size_t lineEnd;
        while ((lineEnd = buf.find("\r\n")) == std::string::npos) {
            if (!ReadSome(s, buf)) {
                return false;
            }
        }
        size_t size = 0;
        try {
            size_t used = 0;
            size = std::stoul(buf.substr(0, lineEnd), &used, 16);
            if (used != lineEnd) {
                return false;
            }
        } catch (const std::exception&) {
            return false;
        }
        buf.erase(0, lineEnd + 2);
        while (buf.size() < size + 2) {
            if (!ReadSome(s, buf)) {
                return false;
            }
        }
        if (buf.compare(size, 2, "\r\n") != 0) {
            return false;
        }
        a.Body.append(buf, 0, size);
        buf.erase(0, size + 2);
        if (size == 0) {
            return true;
        }
    }
}

// Reads one answer from s: status line, headers, and a body of Content-Length
// bytes or in chunks (none for an answer to HEAD). pending carries bytes read beyond this
// answer to the next call on the same connection. Nothing when the connection
// ends or times out before the answer is complete.
inline std::optional<TAnswer> ReadAnswer(const TSocket& s, bool head, std::string& pending) {
    std::string& buf = pending;
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadSome(s, buf)) {
            return std::nullopt;
        }
    }
    TAnswer a;
    std::string_view header(buf.data(), end);
    size_t lineEnd = header.find("\r\n");
    std::string_view status = header.substr(0, lineEnd);
    if (!status.starts_with("HTTP/1.") || status.size() < 12) {
        return std::nullopt;
    }
    a.Status = std::stoi(std::string(status.substr(9, 3)));
    a.Reason = std::string(status.size() > 13 ? status.substr(13) : std::string_view());
    while (lineEnd != std::string_view::npos) {
        header.remove_prefix(lineEnd + 2);
        lineEnd = header.find("\r\n");
        std::string_view line = header.substr(0, lineEnd);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        a.Headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    buf.erase(0, end + 4);
    if (!head && ::strcasecmp(a.Header("Transfer-Encoding").c_str(), "chunked") == 0) {
        return ReadChunkedBody(s, buf, a) ? std::optional<TAnswer>(std::move(a)) : std::nullopt;
    }
    size_t length = 0;
    if (!head && a.HasHeader("Content-Length")) {
        length = std::stoul(a.Header("Content-Length"));
    }
    while (buf.size() < length) {
        if (!ReadSome(s, buf)) {
            return std::nullopt;
        }
    }
    a.Body = buf.substr(0, length);
    buf.erase(0, length);
    return a;
}

// One request on a connection of its own: "METHOD target HTTP/1.1" with Host
// and "Connection: close", plus extraHeaders (each line ended by CR LF) and body.
inline std::optional<TAnswer> Request(uint16_t port, std::string_view method,
                                      std::string_view target, std::string_view extraHeaders = {},
                                      std::string_view body = {}, bool ipv6 = false) {
    TSocket s = Connect(port, ipv6);
    if (!s.valid()) {
        return std::nullopt;
    }
    std::string req = std::string(method) + " " + std::string(target) +
                      " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                      std::string(extraHeaders);
    if (!body.empty()) {
        req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    req += "\r\n";
    req += body;
    if (!SendAll(s, req)) {
        return std::nullopt;
    }
    std::string pending;
    return ReadAnswer(s, method == "HEAD", pending);
}

inline std::optional<TAnswer> Get(uint16_t port, std::string_view target) {
    return Request(port, "GET", target);
}

}  // namespace hox::e2e
