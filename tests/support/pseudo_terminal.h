// A pseudo-terminal pair that plays the far end of a serial line: the test
// holds the master side, the code under test opens the slave by its path. The
// slave stays open here too, so that the pair lives while that code closes and
// reopens its side. One thread.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace hox::test {

class TPseudoTerminal {
  public:
    TPseudoTerminal() {
        char name[256] = {};
        if (::openpty(&FMaster, &FSlave, name, nullptr, nullptr) == 0) {
            FPath = name;
        }
    }
    ~TPseudoTerminal() { Unplug(); }
    TPseudoTerminal(const TPseudoTerminal&) = delete;
    TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

    const std::string& Path() const { return FPath; }
    int Slave() const { return FSlave; }

    // The far end hangs up; the slave side stays open.
    void CloseMaster() { Close(FMaster); }
    // Both sides go, as when a USB adapter is pulled.
    void Unplug() {
        Close(FMaster);
        Close(FSlave);
    }

    void Send(const std::string& bytes) {
        ASSERT_EQ(::write(FMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until n bytes have come or the time limit has passed.
    std::string Receive(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{FMaster, POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) {
                char buf[512];
                const ssize_t r = ::read(FMaster, buf, std::min(sizeof buf, n - got.size()));
                if (r > 0) {
                    got.append(buf, static_cast<size_t>(r));
                }
            }
        }
        return got;
    }

  private:
    static void Close(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int FMaster = -1;
    int FSlave = -1;
    std::string FPath;
};

}  // namespace hox::test
