#include "comsvr_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace hox::test {

ComsvrChild::ComsvrChild(std::vector<std::string> args) {
    args.insert(args.begin(), kProgram);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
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
    reader_ = std::thread([this, fd = fds[0]] { ReadLog(fd); });
}

ComsvrChild::~ComsvrChild() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

void ComsvrChild::ReadLog(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mu_);
        if (n <= 0) {
            eof_ = true;
            changed_.notify_all();
            break;
        }
        log_.append(buf, static_cast<size_t>(n));
        changed_.notify_all();
    }
    ::close(fd);
}

size_t ComsvrChild::WaitForLog(const std::string& text, size_t from,
                               std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    size_t at = std::string::npos;
    changed_.wait_for(lock, limit, [&] {
        at = log_.find(text, std::min(from, log_.size()));
        return at != std::string::npos || eof_;
    });
    return at == std::string::npos ? at : at + text.size();
}

std::string ComsvrChild::Log() const {
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

uint16_t ComsvrChild::Port() {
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

void ComsvrChild::Signal(int sig) {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, sig);
    }
}

int ComsvrChild::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (status_ < 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

}  // namespace hox::test
