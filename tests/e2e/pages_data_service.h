// A stand-in for the companion data service in the page tests: answers every
// request on a free port of 127.0.0.1 with a fixed data-service document.
// The service is pointed at it with ComSvrArgs(); WaitForValues waits until
// the service has taken its first values. Header only.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/raw_http.h"

namespace hox::e2e {

class TFakeDataService {
  public:
    explicit TFakeDataService(std::string document) : FDocument(std::move(document)) {
        FFd = Listen(FPort);
        FThread = std::thread([this] { Serve(); });
    }
    ~TFakeDataService() {
        FStop = true;
        FThread.join();
        ::close(FFd);
    }
    TFakeDataService(const TFakeDataService&) = delete;
    TFakeDataService& operator=(const TFakeDataService&) = delete;

    uint16_t Port() const { return FPort; }
    // The polls answered so far.
    int Requests() const { return FRequests; }
    // Whether the count of polls reaches count by the deadline.
    bool WaitForRequests(int count, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (FRequests < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return FRequests >= count;
    }
    // The service's switch that sends its polls here.
    std::vector<std::string> ComSvrArgs() const {
        return {"-comsvr", "127.0.0.1:" + std::to_string(FPort)};
    }

  private:
    static int Listen(uint16_t& port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 16) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            throw std::runtime_error("the stand-in data service cannot listen");
        }
        port = ntohs(addr.sin_port);
        return fd;
    }

    // One request per connection: read its head, answer, close.
    void Serve() {
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(FDocument.size()) + "\r\nConnection: close\r\n\r\n" + FDocument;
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int client = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            std::string head;
            char buffer[4096];
            pollfd c{client, POLLIN, 0};
            while (head.find("\r\n\r\n") == std::string::npos && ::poll(&c, 1, 2000) > 0) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                head.append(buffer, static_cast<size_t>(n));
            }
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
            ++FRequests;
        }
    }

    std::string FDocument;
    uint16_t FPort = 0;
    int FFd = -1;
    std::atomic<bool> FStop = false;
    std::atomic<int> FRequests = 0;
    std::thread FThread;
};

// Waits (at most 40 s) until the service on port reports monitor 12 with the
// raw value 655 the page tests' documents give it: the service polls the data
// service every ten seconds.
inline bool WaitForValues(uint16_t port) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<TAnswer> a = Get(port, "/values.hox?Format=json&Monitor=12");
        if (a && a->Body.find("\"Wert\":655,") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(200ms);
    }
    return false;
}

}  // namespace hox::e2e
