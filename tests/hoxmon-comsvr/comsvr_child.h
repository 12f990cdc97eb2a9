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

class TComsvrChild {
  public:
    static constexpr const char* kProgram = HOX_BIN_DIR "/hoxmon-comsvr";

    explicit TComsvrChild(std::vector<std::string> args);
    ~TComsvrChild();  // SIGKILL if still running
    TComsvrChild(const TComsvrChild&) = delete;
    TComsvrChild& operator=(const TComsvrChild&) = delete;

    // Waits until the log holds text (searching from byte `from`); returns the
    // position behind it, or std::string::npos after the time limit.
    size_t WaitForLog(const std::string& text, size_t from = 0,
                      std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string Log() const;
    // The port of the log line "answering GET / on http://HOST:PORT/"; 0 when
    // none came.
    uint16_t Port();

    void Signal(int sig);
    // Waits for the child's end and the whole of its log; the exit code,
    // 128 + signal, or -1 when it did not end within limit.
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

  private:
    void ReadLog(int fd);

    pid_t FPid = -1;
    int FStatus = -1;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::string FLog;  // standard error so far, guarded by FMutex
    bool FEof = false;
    std::thread FReader;
};

}  // namespace hox::test
