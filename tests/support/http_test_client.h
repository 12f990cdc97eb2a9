// Raw TCP ends for the network tests: a client that sends exactly the bytes it
// is given and reads answers byte for byte, and a listener that accepts and
// never answers. Every read gives up after a safety limit so that a fault
// fails the test instead of hanging it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace hox::test {

struct TestResponse {
    int status = 0;
    std::string reason;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;

    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    bool HasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }
};

class TestSocket {
  public:
    // Connects to an IPv4 or IPv6 address; fd() is -1 when that failed.
    TestSocket(const std::string& host, uint16_t port, int receiveBuffer = 0);
    explicit TestSocket(int fd) : fd_(fd) {}
    ~TestSocket();
    TestSocket(TestSocket&& other) noexcept : fd_(other.fd_), pending_(std::move(other.pending_)) {
        other.fd_ = -1;
    }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    int fd() const { return fd_; }
    bool Send(std::string_view bytes);
    // One answer: header, then a body of Content-Length bytes (none for HEAD,
    // 1xx, 204 and 304). Nothing when the connection ended before it was whole.
    std::optional<TestResponse> ReadResponse(bool head = false);
    // Reads until marker has arrived; false when the connection ended first.
    bool ReadUntil(std::string_view marker);
    // Everything until the peer closes.
    std::string ReadAll();
    // True when the peer closed or reset the connection (bytes still coming
    // are dropped); false when the safety limit ran out first.
    bool WaitClosed();
    void Close();

  private:
    bool Fill();  // reads more into pending_; false on close, error or safety limit
    int fd_ = -1;
    std::string pending_;  // read but not yet used
};

// A socket listening on 127.0.0.1 that accepts connections and never answers.
class TSilentListener {
  public:
    TSilentListener();
    ~TSilentListener();
    uint16_t Port() const { return port_; }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A socket listening on 127.0.0.1 that accepts one connection, reads the
// request's header, sends the given bytes and closes.
class TOneShotServer {
  public:
    explicit TOneShotServer(std::string answer);
    ~TOneShotServer();
    uint16_t Port() const { return listener_.Port(); }

  private:
    TSilentListener listener_;
    std::thread thread_;
};

// Whether this machine can open a socket on the IPv6 loopback address.
bool HaveIpv6Loopback();

}  // namespace hox::test
