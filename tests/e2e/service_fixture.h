// The end-to-end fixture: a temporary program directory (www/, settings.dat
// with port 0, monitorlist.json) and the real build/bin/hoxmondata started on it
// as a child process with -dir. The fixture reads the service's log (stderr) to
// learn the port it listens on, sends signals, and stops and reaps the child
// when it goes. Header only; one fixture per test, used from the test's thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "config/uSettings.h"
#include "e2e/raw_http.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hox::e2e {

using namespace std::chrono_literals;

inline std::string ServiceProgram() {
    return std::string(HOX_BIN_DIR) + "/hoxmondata";
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A child process with standard output and error captured by a reader thread.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            WaitExit(10s);
        }
        for (std::thread& t : readers_) {
            if (t.joinable()) {
                t.join();
            }
        }
    }

    // Starts args[0] with args; env entries ("NAME=value") are added to the
    // test's environment. The child starts with no signal blocked.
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

        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            envStrings.emplace_back(*e);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        for (const std::string& e : envStrings) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(out[1]);
        ::close(err[1]);
        if (rc != 0) {
            ::close(out[0]);
            ::close(err[0]);
            throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
        }
        readers_.emplace_back([this, fd = out[0]] { Drain(fd, out_); });
        readers_.emplace_back([this, fd = err[0]] { Drain(fd, err_); });
    }

    pid_t Pid() const { return pid_; }
    void Signal(int sig) const { ::kill(pid_, sig); }

    // The wait status once the child has ended, or nothing when it is still
    // running at the deadline.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
        if (exited_) {
            return status_;
        }
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                status_ = status;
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
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, timeout, [&] { return eof_ == 2; });
    }

    std::string Stdout() const {
        std::lock_guard<std::mutex> lock(mu_);
        return out_;
    }
    std::string Stderr() const {
        std::lock_guard<std::mutex> lock(mu_);
        return err_;
    }

    // Waits until the error output holds count matches of re; returns the
    // last match's first group (or whole match), or nothing at the deadline.
    std::optional<std::string> WaitForStderr(const std::regex& re, int count,
                                             std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mu_);
        std::optional<std::string> found;
        cv_.wait_for(lock, timeout, [&] {
            int n = 0;
            for (auto it = std::sregex_iterator(err_.begin(), err_.end(), re);
                 it != std::sregex_iterator(); ++it) {
                if (++n == count) {
                    found = (*it).size() > 1 ? (*it)[1].str() : (*it)[0].str();
                    return true;
                }
            }
            return eof_ == 2;
        });
        return found;
    }

  private:
    void Drain(int fd, std::string& into) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            std::lock_guard<std::mutex> lock(mu_);
            if (n <= 0) {
                ++eof_;
                cv_.notify_all();
                break;
            }
            into.append(buf, static_cast<size_t>(n));
            cv_.notify_all();
        }
        ::close(fd);
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::string out_, err_;  // guarded by mu_
    int eof_ = 0;            // streams at their end; guarded by mu_
    std::vector<std::thread> readers_;
};

struct ProgramResult {
    int ExitCode = -1;  // -1 when it did not end normally
    std::string Stdout, Stderr;
};

// Runs a short-lived program to its end (at most 30 s).
inline ProgramResult RunProgram(const std::vector<std::string>& args) {
    ProgramResult result;
    std::optional<int> status;
    {
        ChildProcess child;
        child.Spawn(args);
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

// A monitor list with the boiler temperature as monitor 12 (factor 0.1, degrees).
inline constexpr const char* kDefaultMonitorList =
    "{\r\n    \"SH\": [\r\n        {\r\n            \"Index\": 12,\r\n"
    "            \"Name\": \"Kessel\",\r\n            \"Faktor\": 0.1,\r\n"
    "            \"Einheit\": 1\r\n        }\r\n    ]\r\n}\r\n";

// The service on a program directory of its own. Construction prepares the
// directory (www/index.html, settings.dat with port 0, monitorlist.json);
// tests add files, then Start. The child is killed and reaped at the end, and
// its log is printed when the test failed.
class ServiceFixture : public ::testing::Test {
  protected:
    ServiceFixture() {
        WriteWww("index.html", "<html><body>Hallo</body></html>\n");
        WriteSettings([](TSettings&) {});
        WriteMonitorList(kDefaultMonitorList);
    }
    ~ServiceFixture() override {
        if (HasFailure() && service_) {
            std::fprintf(stderr, "--- service log ---\n%s--- end ---\n",
                         service_->Stderr().c_str());
        }
    }

    // The program directory, with its trailing "/".
    std::string Dir() const { return dir_.Dir(); }
    std::string Www() const { return Dir() + "www/"; }

    void WriteWww(const std::string& relative, std::string_view bytes) const {
        WriteFile(Www() + relative, bytes);
    }
    // settings.dat: the defaults with port 0, then whatever adjust changes.
    void WriteSettings(const std::function<void(TSettings&)>& adjust) const {
        TSettings settings;
        settings.SetWebServerPort(0);
        adjust(settings);
        settings.SaveToFile(Dir() + "settings.dat");
    }
    void WriteMonitorList(std::string_view bytes) const {
        WriteFile(Dir() + "monitorlist.json", bytes);
    }

    // Starts hoxmondata -dir <dir> with extra arguments and environment.
    void Launch(const std::vector<std::string>& args = {},
                const std::vector<std::string>& env = {}) {
        std::vector<std::string> all{ServiceProgram(), "-dir", dir_.Path()};
        all.insert(all.end(), args.begin(), args.end());
        service_ = std::make_unique<ChildProcess>();
        service_->Spawn(all, env);
    }
    // Launches and waits until the service listens; returns the port (0 when
    // it did not listen).
    uint16_t Start(const std::vector<std::string>& args = {},
                   const std::vector<std::string>& env = {}) {
        Launch(args, env);
        port_ = WaitForListening(1);
        return port_;
    }

    // The port of the n-th "listening on port" line of the log (the first
    // start is 1, each continue adds one); 0 at the deadline.
    uint16_t WaitForListening(int n, std::chrono::milliseconds timeout = 15s) {
        static const std::regex re("listening on port ([0-9]+)");
        std::optional<std::string> port = service_->WaitForStderr(re, n, timeout);
        return port ? static_cast<uint16_t>(std::stoi(*port)) : 0;
    }

    // Whether the log holds text (count times) by the deadline.
    bool WaitForLog(const std::string& text, int count = 1,
                    std::chrono::milliseconds timeout = 15s) {
        std::string escaped =
            std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
        return service_->WaitForStderr(std::regex(escaped), count, timeout).has_value();
    }

    ChildProcess& Process() { return *service_; }
    uint16_t Port() const { return port_; }

    std::optional<Answer> Get(std::string_view target) const { return e2e::Get(port_, target); }

  private:
    test::TempDir dir_;
    std::unique_ptr<ChildProcess> service_;
    uint16_t port_ = 0;
};

}  // namespace hox::e2e
