#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace hox {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }
    bool open() const { return FFd >= 0; }
    void Reset(int fd) {
        Close();
        FFd = fd;
    }
    void Close() {
        if (FFd >= 0) {
            ::close(FFd);
            FFd = -1;
        }
    }

  private:
    int FFd = -1;
};

struct Pipe {
    Fd read, write;
    bool Open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        read.Reset(ends[0]);
        write.Reset(ends[1]);
        return true;
    }
};

// posix_spawn's attribute and file action objects, destroyed with the scope.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

enum class ReadResult { kData, kDropped, kEnd };

// Appends what one read gives, up to keep bytes in all; kDropped when bytes
// beyond that were read, kEnd at the end of the data or on an error.
ReadResult ReadChunk(int fd, std::string& into, size_t keep) {
    char buffer[65536];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return ReadResult::kEnd;
    }
    const size_t room = keep > into.size() ? keep - into.size() : 0;
    const size_t taken = std::min(room, static_cast<size_t>(n));
    into.append(buffer, taken);
    return taken < static_cast<size_t>(n) ? ReadResult::kDropped : ReadResult::kData;
}

}  // namespace

bool RunCommandLine(const std::vector<std::string>& args, const std::string& workDir,
                    TCommandResult& result, const TCommandLimits& limits) {
    if (args.empty()) {
        return false;
    }
    Pipe out, err;
    if (!out.Open() || !err.Open()) {
        return false;
    }
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    // Descriptors that other code opened without close-on-exec (sockets of
    // the HTTP server, say) must not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (!workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.actions, workDir.c_str());
    }
    // The service blocks or ignores signals for its own handling; the child
    // starts clean, in a process group of its own, so that a kill at the time
    // limit reaches whatever it started too.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setpgroup(&setup.attr, 0);
    posix_spawnattr_setflags(
        &setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &setup.actions, &setup.attr, argv.data(), environ) !=
        0) {
        return false;
    }
    // Only the child holds the write ends now, so each pipe ends when it does.
    out.write.Close();
    err.write.Close();

    TCommandResult run;
    // Polled beside the pipes to see the child end; without pidfds (kernels
    // before 5.3) the loop looks every few milliseconds instead.
    Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool reaped = false;
    int status = 0;
    const Clock::time_point deadline = Clock::now() + limits.TimeLimit;
    while (out.read.open() || err.read.open() || !reaped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            run.TimedOut = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (out.read.open()) {
            fds[n++] = {out.read.get(), POLLIN, 0};
        }
        if (err.read.open()) {
            fds[n++] = {err.read.get(), POLLIN, 0};
        }
        int timeout = static_cast<int>(left.count());
        if (!reaped) {
            if (exitFd.open()) {
                fds[n++] = {exitFd.get(), POLLIN, 0};
            } else {
                timeout = std::min(timeout, 5);
            }
        }
        if (::poll(fds, n, timeout) < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == out.read.get()) {
                ReadResult r = ReadChunk(fds[i].fd, run.Output, limits.MaxOutputBytes);
                if (r == ReadResult::kEnd) {
                    out.read.Close();
                } else if (r == ReadResult::kDropped) {
                    run.OutputCut = true;
                }
            } else if (fds[i].fd == err.read.get()) {
                if (ReadChunk(fds[i].fd, run.ErrorOutput, limits.MaxErrorBytes) ==
                    ReadResult::kEnd) {
                    err.read.Close();
                }
            }
        }
        if (run.OutputCut) {
            break;
        }
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
        }
    }
    if (!reaped || run.TimedOut || run.OutputCut) {
        ::kill(-pid, SIGKILL);
    }
    if (!reaped) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    run.ExitStatus = ExitStatusOf(status);
    result = std::move(run);
    return true;
}

}  // namespace hox
