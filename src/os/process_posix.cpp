#include "os/process.h"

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

using TClock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class TFd {
  public:
    TFd() = default;
    explicit TFd(int fd) : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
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

struct TPipe {
    TFd Read, Write;
    bool Open() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        Read.Reset(ends[0]);
        Write.Reset(ends[1]);
        return true;
    }
};

// posix_spawn's attribute and file action objects, destroyed with the scope.
struct TSpawnSetup {
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attr;
    TSpawnSetup() {
        posix_spawn_file_actions_init(&Actions);
        posix_spawnattr_init(&Attr);
    }
    ~TSpawnSetup() {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attr);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;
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

enum class TReadResult { kData, kDropped, kEnd };

// Appends what one read gives, up to keep bytes in all; kDropped when bytes
// beyond that were read, kEnd at the end of the data or on an error.
TReadResult ReadChunk(int fd, std::string& into, size_t keep) {
    char buffer[65536];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
        return TReadResult::kEnd;
    }
    const size_t room = keep > into.size() ? keep - into.size() : 0;
    const size_t taken = std::min(room, static_cast<size_t>(n));
    into.append(buffer, taken);
    return taken < static_cast<size_t>(n) ? TReadResult::kDropped : TReadResult::kData;
}

}  // namespace

bool RunCommandLine(const std::vector<std::string>& args, const std::string& workDir,
                    TCommandResult& result, const TCommandLimits& limits) {
    if (args.empty()) {
        return false;
    }
    TPipe out, err;
    if (!out.Open() || !err.Open()) {
        return false;
    }
    TSpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.Actions, out.Write.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.Actions, err.Write.Get(), STDERR_FILENO);
    // Descriptors that other code opened without close-on-exec (sockets of
    // the HTTP server, say) must not reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&setup.Actions, STDERR_FILENO + 1);
    if (!workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&setup.Actions, workDir.c_str());
    }
    // The service blocks or ignores signals for its own handling; the child
    // starts clean, in a process group of its own, so that a kill at the time
    // limit reaches whatever it started too.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.Attr, &none);
    posix_spawnattr_setsigdefault(&setup.Attr, &all);
    posix_spawnattr_setpgroup(&setup.Attr, 0);
    posix_spawnattr_setflags(
        &setup.Attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &setup.Actions, &setup.Attr, argv.data(), environ) !=
        0) {
        return false;
    }
    // Only the child holds the write ends now, so each pipe ends when it does.
    out.Write.Close();
    err.Write.Close();

    TCommandResult run;
    // Polled beside the pipes to see the child end; without pidfds (kernels
    // before 5.3) the loop looks every few milliseconds instead.
    TFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool reaped = false;
    int status = 0;
    const TClock::time_point deadline = TClock::now() + limits.TimeLimit;
    while (out.Read.IsOpen() || err.Read.IsOpen() || !reaped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        if (left.count() <= 0) {
            run.TimedOut = true;
            break;
        }
        pollfd fds[3];
        nfds_t n = 0;
        if (out.Read.IsOpen()) {
            fds[n++] = {out.Read.Get(), POLLIN, 0};
        }
        if (err.Read.IsOpen()) {
            fds[n++] = {err.Read.Get(), POLLIN, 0};
        }
        int timeout = static_cast<int>(left.count());
        if (!reaped) {
            if (exitFd.IsOpen()) {
                fds[n++] = {exitFd.Get(), POLLIN, 0};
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
            if (fds[i].fd == out.Read.Get()) {
                TReadResult r = ReadChunk(fds[i].fd, run.Output, limits.MaxOutputBytes);
                if (r == TReadResult::kEnd) {
                    out.Read.Close();
                } else if (r == TReadResult::kDropped) {
                    run.OutputCut = true;
                }
            } else if (fds[i].fd == err.Read.Get()) {
                if (ReadChunk(fds[i].fd, run.ErrorOutput, limits.MaxErrorBytes) ==
                    TReadResult::kEnd) {
                    err.Read.Close();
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
