// Child processes for tests: TChildProcess starts a program with its standard
// output and error captured by reader threads; RunProgram runs a short-lived
// one to its end. POSIX only. One thread uses a TChildProcess; its readers
// are its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace hox::test {

using namespace std::chrono_literals;

// A child process with standard output and error captured by a reader thread.
class TChildProcess {
  public:
    TChildProcess() = default;
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;
    ~TChildProcess() {
        if (FPid > 0 && !FExited) {
            ::kill(FPid, SIGKILL);
            WaitExit(10s);
        }
        for (std::thread& t : FReaders) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

    // Starts args[0] with args; env entries ("NAME=value") replace or add to
    // the test's environment. The child starts with no signal blocked.
    void Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<std::string> envStrings = MergedEnvironment(env);
        std::vector<char*> argv, envp;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        for (const std::string& e : envStrings) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        int rc = posix_spawn(&FPid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) {
            ::close(out[0]);
            ::close(err[0]);
            throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
        }
        FReaders.emplace_back([this, fd = out[0]] { Drain(fd, FOut); });
        FReaders.emplace_back([this, fd = err[0]] { Drain(fd, FErr); });
    }

    void Signal(int sig) const { ::kill(FPid, sig); }

    // The wait status once the child has ended, or nothing when it is still
    // running at the deadline.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
        if (FExited) {
            return FStatus;
        }
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                FExited = true;
                FStatus = status;
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    // Waits until both outputs have reached their end (the child and whatever
    // inherited them have closed them), at most timeout.
    bool WaitForOutputEnd(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(FMu);
        return FCv.wait_for(lock, timeout, [&] { return FEof == 2; });
    }

    std::string Stdout() const {
        std::lock_guard<std::mutex> lock(FMu);
        return FOut;
    }
    std::string Stderr() const {
        std::lock_guard<std::mutex> lock(FMu);
        return FErr;
    }

    // Waits until the error output holds count matches of re; returns the
    // last match's first group (or whole match), or nothing at the deadline.
    std::optional<std::string> WaitForStderr(const std::regex& re, int count,
                                             std::chrono::milliseconds timeout) {
        return WaitFor(FErr, re, count, timeout);
    }
    // The same for the standard output.
    std::optional<std::string> WaitForStdout(const std::regex& re, int count,
                                             std::chrono::milliseconds timeout) {
        return WaitFor(FOut, re, count, timeout);
    }

  private:
    // The test's environment with env's entries in place of inherited ones of
    // the same name: getenv takes the first match, so an appended entry
    // would lose to an inherited one.
    static std::vector<std::string> MergedEnvironment(const std::vector<std::string>& env) {
        auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
        std::vector<std::string> merged;
        for (char** e = environ; *e != nullptr; ++e) {
            bool replaced = false;
            for (const std::string& given : env) {
                replaced = replaced || nameOf(given) == nameOf(*e);
            }
            if (!replaced) {
                merged.emplace_back(*e);
            }
        }
        merged.insert(merged.end(), env.begin(), env.end());
        return merged;
    }

    std::optional<std::string> WaitFor(const std::string& output, const std::regex& re, int count,
                                       std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(FMu);
        std::optional<std::string> found;
        FCv.wait_for(lock, timeout, [&] {
            int n = 0;
            for (auto it = std::sregex_iterator(output.begin(), output.end(), re);
                 it != std::sregex_iterator(); ++it) {
                if (++n == count) {
                    found = (*it).size() > 1 ? (*it)[1].str() : (*it)[0].str();
                    return true;
                }
            }
            return FEof == 2;
        });
        return found;
    }

    void Drain(int fd, std::string& into) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            std::lock_guard<std::mutex> lock(FMu);
            if (n <= 0) {
                ++FEof;
                FCv.notify_all();
                break;
            }
            into.append(buf, static_cast<size_t>(n));
            FCv.notify_all();
        }
        ::close(fd);
    }

    pid_t FPid = -1;
    bool FExited = false;
    int FStatus = 0;
    mutable std::mutex FMu;
    std::condition_variable FCv;
    std::string FOut, FErr;  // guarded by mu_
    int FEof = 0;            // streams at their end; guarded by mu_
    std::vector<std::thread> FReaders;
};

struct TProgramResult {
    int ExitCode = -1;  // -1 when it did not end normally
    std::string Stdout, Stderr;
};

// Runs a short-lived program to its end (at most 30 s); env as for Spawn.
inline TProgramResult RunProgram(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
    TProgramResult result;
    std::optional<int> status;
    {
        TChildProcess child;
        child.Spawn(args, env);
        status = child.WaitExit(30s);
        if (!status || !child.WaitForOutputEnd(30s)) {
            return result;
        }
        result.Stdout = child.Stdout();
        result.Stderr = child.Stderr();
    }
    if (WIFEXITED(*status)) {
        result.ExitCode = WEXITSTATUS(*status);
    }
    return result;
}

}  // namespace hox::test
