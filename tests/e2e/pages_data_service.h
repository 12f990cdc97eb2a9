// A stand-in for the companion data service in the page tests: answers every
// request on 127.0.0.1:9997, the address the service polls, with a fixed
// data-service document. Only one process can hold that port, so the
// constructor waits for it while another test has it. Header only.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace hox::e2e {

class FakeDataService {
  public:
    static constexpr uint16_t kPort = 9997;

    explicit FakeDataService(std::string document) : document_(std::move(document)) {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while ((fd_ = Listen()) < 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw std::runtime_error("127.0.0.1:9997 stayed in use (a demo running?)");
            }
            std::this_thread::sleep_for(200ms);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeDataService() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    FakeDataService(const FakeDataService&) = delete;
    FakeDataService& operator=(const FakeDataService&) = delete;

  private:
    static int Listen() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 16) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // One request per connection: read its head, answer, close.
    void Serve() {
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: " +
            std::to_string(document_.size()) + "\r\nConnection: close\r\n\r\n" + document_;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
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
        }
    }

    std::string document_;
    int fd_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace hox::e2e
