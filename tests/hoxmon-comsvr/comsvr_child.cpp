#include "comsvr_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace hox::test {

TComsvrChild::TComsvrChild(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    FPid = ::fork();
    if (FPid == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        // The test's own descriptors (a boiler's pseudo-terminal) must not
        // live on in the child.
        ::close_range(3, ~0U, 0);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(kProgram, argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    FReader = std::thread([this, fd = fds[0]] { ReadLog(fd); });
}

TComsvrChild::~TComsvrChild() {
    if (FPid > 0 && FStatus < 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }
    if (FReader.joinable()) {
        FReader.join();
    }
}

void TComsvrChild::ReadLog(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        std::lock_guard<std::mutex> lock(FMutex);
        if (n <= 0) {
            FEof = true;
            FChanged.notify_all();
            break;
        }
        FLog.append(buf, static_cast<size_t>(n));
        FChanged.notify_all();
    }
    ::close(fd);
}

size_t TComsvrChild::WaitForLog(const std::string& text, size_t from,
                                std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(FMutex);
    size_t at = std::string::npos;
    FChanged.wait_for(lock, limit, [&] {
        at = FLog.find(text, std::min(from, FLog.size()));
        return at != std::string::npos || FEof;
    });
    return at == std::string::npos ? at : at + text.size();
}

std::string TComsvrChild::Log() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FLog;
}

uint16_t TComsvrChild::Port() {
    const std::string marker = "answering GET / on http://";
    const size_t at = WaitForLog(marker);
    if (at == std::string::npos) {
        return 0;
    }
    // "HOST:PORT/", HOST possibly "[::1]".
    const std::string log = Log();
    const std::string hostPort = log.substr(at, log.find('/', at) - at);
    return static_cast<uint16_t>(std::stoi(hostPort.substr(hostPort.rfind(':') + 1)));
}

void TComsvrChild::Signal(int sig) {
    if (FPid > 0 && FStatus < 0) {
        ::kill(FPid, sig);
    }
}

int TComsvrChild::Wait(std::chrono::milliseconds limit) {
    if (FPid <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (FStatus < 0) {
        int status = 0;
        const pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == FPid) {
            FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The last lines the child wrote may still be in the pipe; the log is
    // whole once the pipe is at its end.
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait_until(lock, deadline, [&] { return FEof; });
    return FStatus;
}

}  // namespace hox::test
