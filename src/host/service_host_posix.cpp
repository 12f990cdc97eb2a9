// The service host on Linux: the systemd unit that -install writes and
// -uninstall removes, and the signals that the control loop turns into the
// module's stop, pause and continue handlers.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "formats/text.h"
#include "host/service_host.h"
#include "os/errors.h"
#include "os/thread.h"

namespace hox {

namespace {

bool UserExists(const std::string& name) {
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    return !name.empty() && getpwnam_r(name.c_str(), &pw, buf, sizeof buf, &found) == 0 &&
           found != nullptr;
}

// One word of a unit file value: quoted when it holds anything beyond plain path
// characters; "%" and "$" doubled since systemd expands specifiers and variables.
std::string UnitWord(std::string_view word) {
    bool plain = !word.empty();
    for (unsigned char c : word) {
        if (c < 0x20 || c == 0x7F) {
            throw EError("a unit file cannot hold control characters: " + std::string(word));
        }
        if (!(IsAsciiAlnum(c) ||
              std::string_view("_@+=:,./-").find(static_cast<char>(c)) != std::string_view::npos)) {
            plain = false;
        }
    }
    std::string out;
    if (!plain) {
        out += '"';
    }
    for (char c : word) {
        if (c == '%' || c == '$') {
            out += c;
        } else if (!plain && (c == '\\' || c == '"')) {
            out += '\\';
        }
        out += c;
    }
    if (!plain) {
        out += '"';
    }
    return out;
}

std::string UnitValue(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            throw EError("a unit file cannot hold control characters: " + std::string(text));
        }
        out += static_cast<char>(c);
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

std::string UnitPath(const TServiceOptions& options, const TService& module) {
    return (std::filesystem::path(options.UnitDir) / (module.Name() + ".service")).string();
}

// SIGTERM and SIGINT stop, SIGUSR1 pauses, SIGUSR2 continues, SIGHUP reloads;
// a module that is only started and stopped takes the first two alone. They
// are blocked in every thread and taken by sigwait on the service thread.
class TSignalControls : public TServiceControls {
  public:
    explicit TSignalControls(bool stopOnly) {
        sigemptyset(&FSignals);
        for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) {
            if (!stopOnly || sig == SIGTERM || sig == SIGINT) {
                sigaddset(&FSignals, sig);
            }
        }
    }
    // Before any other thread exists, so that every later thread inherits it.
    void Block() { pthread_sigmask(SIG_BLOCK, &FSignals, nullptr); }

    TServiceRequest Next() override {
        int sig = 0;
        while (sigwait(&FSignals, &sig) != 0) {
        }
        TServiceRequest request;
        if (FStopRequested) {
            request.What = "a failure";
            return request;
        }
        request.What = "signal " + std::string(strsignal(sig));
        request.Signal = "SIG" + std::string(sigabbrev_np(sig));
        if (sig == SIGUSR1) {
            request.Control = TServiceControl::scPause;
        } else if (sig == SIGUSR2) {
            request.Control = TServiceControl::scContinue;
        } else if (sig == SIGHUP) {
            request.Control = TServiceControl::scReload;
        }
        return request;
    }

    // The SIGTERM stays pending until sigwait takes it: every thread blocks it.
    void RequestStop() override {
        FStopRequested = true;
        kill(getpid(), SIGTERM);
    }

  private:
    sigset_t FSignals;
    std::atomic<bool> FStopRequested = false;
};

}  // namespace

std::string ExecutablePath() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        throw EError("cannot find the program's own file: " + ec.message());
    }
    return exe.string();
}

void WriteServiceLogLine(const std::string& text) {
    const std::string line = text + '\n';
    // One write per line: stderr is unbuffered and shared by every thread.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string ServiceUnitText(const TServiceUnit& unit) {
    std::string exec;
    for (const std::string& word : unit.ExecStart) {
        if (!exec.empty()) {
            exec += ' ';
        }
        exec += UnitWord(word);
    }
    // ProtectHome=yes would hide a program directory below a home directory
    // however ReadWritePaths names it; read-only lets that exception through.
    const bool inHome = unit.ProgramDir.starts_with("/home/") ||
                        unit.ProgramDir.starts_with("/root/") ||
                        unit.ProgramDir.starts_with("/run/user/");
    std::string text;
    text += "# " + UnitValue(unit.DisplayName) + ", written by -install of " +
            UnitValue(unit.ExecStart.empty() ? std::string() : unit.ExecStart.front()) + ".\n";
    text += "# Remove it with the same command line and -uninstall in place of -install.\n";
    text += "# Reload (its files read afresh): systemctl reload " + UnitValue(unit.Name) + "\n";
    text += "[Unit]\n";
    text += "Description=" + UnitValue(unit.DisplayName) + "\n";
    text += "After=network.target\n";
    text += "\n[Service]\n";
    text += "Type=simple\n";
    if (!unit.User.empty()) {
        text += "User=" + UnitWord(unit.User) + "\n";
        text += "Group=" + UnitWord(unit.User) + "\n";
    }
    text += "ExecStart=" + exec + "\n";
    text += "ExecReload=/bin/kill -HUP $MAINPID\n";
    text += "Restart=on-failure\n";
    text += "RestartSec=5\n";
    text += "TimeoutStopSec=10\n";
    text += "UMask=0027\n";
    text += "# Room for the web server's 16,384 connections and the files they fetch.\n";
    text += "LimitNOFILE=32768\n";
    text += "\n# The program reads and writes only its own directory and may start other\n";
    text += "# programs.\n";
    if (!unit.User.empty()) {
        // Run as root, the bounding set would take root's access to files of
        // other owners too; a user of its own only gains the low ports.
        text += "# It may bind a port below 1024 (e.g. 80) but has no other privilege.\n";
        text += "AmbientCapabilities=CAP_NET_BIND_SERVICE\n";
        text += "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n";
    }
    text += "NoNewPrivileges=yes\n";
    text += "ProtectSystem=strict\n";
    text += "ReadWritePaths=" + UnitWord(unit.ProgramDir) + "\n";
    text += std::string("ProtectHome=") + (inHome ? "read-only" : "yes") + "\n";
    text += "PrivateTmp=yes\n";
    text += "PrivateDevices=yes\n";
    text += "ProtectKernelTunables=yes\n";
    text += "ProtectKernelModules=yes\n";
    text += "ProtectKernelLogs=yes\n";
    text += "ProtectControlGroups=yes\n";
    text += "ProtectClock=yes\n";
    text += "ProtectHostname=yes\n";
    text += "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n";
    text += "RestrictNamespaces=yes\n";
    text += "RestrictRealtime=yes\n";
    text += "RestrictSUIDSGID=yes\n";
    text += "LockPersonality=yes\n";
    text += "SystemCallArchitectures=native\n";
    text += "\n[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

int TServiceApplication::Install(TService& module) {
    TServiceUnit unit;
    if (!UnitOf(module, unit)) {
        return 1;
    }
    if (UserExists(FNames.User)) {
        unit.User = FNames.User;
    }
    module.ServiceAfterInstall(unit);

    std::string path = UnitPath(FOptions, module);
    std::string text;
    try {
        text = ServiceUnitText(unit);
    } catch (const EError& e) {
        std::fprintf(stderr, "cannot install %s: %s\n", unit.Name.c_str(), e.what());
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    Report("installed " + unit.Name + " (" + unit.DisplayName + ") as " + path +
           (unit.User.empty() ? " to run as root" : " to run as " + unit.User));
    Report("start it with: systemctl daemon-reload && systemctl enable --now " + unit.Name);
    return 0;
}

int TServiceApplication::Uninstall(TService& module) {
    if (!IsValidUnitName(module.Name())) {
        std::fprintf(stderr, "no service \"%s\" can be installed\n", module.Name().c_str());
        return 1;
    }
    std::string path = UnitPath(FOptions, module);
    if (::unlink(path.c_str()) != 0) {
        std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    Report("removed " + path);
    Report("if it was enabled, run: systemctl disable --now " + module.Name() +
           "; systemctl daemon-reload");
    return 0;
}

int TServiceApplication::Serve(TService& module) {
    TSignalControls controls(module.StartStopOnly());
    controls.Block();
    TMainThreadDispatcher& dispatcher = MainThread();
    std::jthread serviceThread = StartNamedThread(FNames.ServiceThread, [&](std::stop_token) {
        RunServiceControlLoop(module, controls);
        dispatcher.Stop();
    });
    dispatcher.Run();
    serviceThread.join();
    return Stopped(module);
}

}  // namespace hox
