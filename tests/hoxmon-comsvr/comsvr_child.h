// The real hoxmon-comsvr program as a child process of a test: its log lines
// collected as they come, waits with deadlines, stopped by a signal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hox::test {

class ComsvrChild {
  public:
    static constexpr const char* kProgram = HOX_BIN_DIR "/hoxmon-comsvr";

    explicit ComsvrChild(std::vector<std::string> args);
    ~ComsvrChild();  // SIGKILL if still running
    ComsvrChild(const ComsvrChild&) = delete;
    ComsvrChild& operator=(const ComsvrChild&) = delete;

    // Waits until the log holds text (searching from byte `from`); returns the
    // position behind it, or std::string::npos after the time limit.
    size_t WaitForLog(const std::string& text, size_t from = 0,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string Log() const;
    // The port of the log line "answering GET / on http://HOST:PORT/"; 0 when
    // none came.
    uint16_t Port();

    void Signal(int sig);
    // Waits for the child's end; the exit code, 128 + signal, or -1 when it
    // did not end within limit.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    void ReadLog(int fd);

    pid_t pid_ = -1;
    int status_ = -1;
    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::string log_;  // standard error so far, guarded by mu_
    bool eof_ = false;
    std::thread reader_;
};

}  // namespace hox::test
