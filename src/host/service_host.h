// The service framework: the command-line switches, the registration that
// -install writes and -uninstall removes (a systemd unit on Linux, the service
// control manager on Windows), and the run loop that turns signals (Linux) or
// control requests (Windows) into the module's start, stop, pause and continue
// handlers. TServiceApplication::Run must be called on the main thread before
// any other thread exists; the handlers run on the service thread it starts.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

// The runtime's switch finder, for switches with a value. A parameter is a
// switch when it begins with "-" or "/" and its characters from the second on
// (as many as `name` has) equal `name` ignoring case; longer parameters match
// too ("-namespace"). The first match counts: a parameter exactly as long as
// the switch takes the next parameter as its value unless there is none or it
// begins with "-" or "/"; a longer one takes its rest, one ":" right after the
// name skipped. Returns whether the switch was found. When `consumed` is given
// it receives how many parameters the switch took (1 or 2) at index `at`.
bool FindCmdLineSwitch(const std::vector<std::string>& params, std::string_view name,
                       std::string& value, size_t* at = nullptr, size_t* consumed = nullptr);

// The full path of the running executable.
std::string ExecutablePath();

// Writes one line to the service log (stderr, which journald keeps; on Windows
// the event log, and stderr when there is one): the current time, the text, a
// line end. Any thread; lines never interleave.
void ServiceLog(std::string_view text);
// The operating system's half of ServiceLog: writes one line without its end.
void WriteServiceLogLine(const std::string& line);

// The registration the host writes for a module: a systemd unit, or on
// Windows the service's entry with the command line ExecStart. ExecStart holds
// the program and its arguments, unquoted; the writer quotes and escapes them.
struct TServiceUnit {
    std::string Name;         // unit file name without ".service"
    std::string DisplayName;  // Description=
    std::vector<std::string> ExecStart;
    std::string ProgramDir;  // the directory the service reads and writes
    std::string User;        // empty: the unit names no user
    // Windows: the services this one starts after, and those that start after
    // it, each as far as it is installed; installing either side later adds
    // the dependency, uninstalling this one removes it from the others.
    std::vector<std::string> After;
    std::vector<std::string> Before;
};

// The unit file text (Linux): the service restarted on failure, reloaded by
// SIGHUP, run by User and its group when one is named, and sandboxed so that
// it writes only below ProgramDir. Throws hox::EError for a command line
// systemd cannot hold (control characters).
std::string ServiceUnitText(const TServiceUnit& unit);

// Whether `name` can be part of a unit file name (letters, digits, "_", ".",
// ":", "-"); anything else could leave the unit directory or confuse systemd.
bool IsValidUnitName(std::string_view name);

// The names by which the host shows a program to the system. They belong to
// the program, which hands them to TServiceApplication; empty ones are left
// out (an unnamed thread, no event source, no service account).
struct TServiceNames {
    std::string Program;        // the program file's name, in messages: "hoxmondata"
    std::string ServiceThread;  // the thread that runs the module's handlers
    std::string ManagerThread;  // Windows: the thread connected to the manager
    std::string EventSource;    // Windows: the event log source of ServiceLog
    std::string User;           // Linux: the account a unit runs under when it exists
};

class TServiceControls;

// The service module: the handlers the host calls, one at a time, on the
// service thread (the constructor and destructor run on the main thread).
class TService {
  public:
    TService(std::string name, std::string displayName)
        : FName(std::move(name)), FDisplayName(std::move(displayName)) {}
    virtual ~TService() = default;
    TService(const TService&) = delete;
    TService& operator=(const TService&) = delete;

    const std::string& Name() const { return FName; }
    const std::string& DisplayName() const { return FDisplayName; }
    // The directory holding the program's files, with its trailing "/".
    const std::string& ProgramDir() const { return FProgramDir; }

    // Ends the service with a failure: the control loop stops the module as
    // for a stop request, and the process ends with a failure status (on
    // Windows, the service stops with an error code). The first reason counts.
    // Any thread.
    void Fail(const std::string& reason);
    // The reason given to Fail; empty while the service has not failed.
    std::string Failure() const;

    // A module that is only started and stopped (hoxmon-comsvr). The host
    // takes SIGTERM and SIGINT alone then, the other signals keeping their
    // default action (Windows: the manager offers no pause), names the signal
    // in the log line of the stop ("stopping on SIGTERM"), and ends the
    // program with status 1 when ServiceStart throws, after the line "cannot
    // start: REASON": nothing started that a stop would end.
    bool StartStopOnly() const { return FStartStopOnly; }

    virtual void ServiceStart() {}
    virtual void ServiceStop() {}
    virtual void ServicePause() {}
    virtual void ServiceContinue() {}
    // A request to read the configuration afresh (SIGHUP); a pause and a
    // continue unless the module can do better.
    virtual void ServiceReload() {
        ServicePause();
        ServiceContinue();
    }
    // Called with the unit laid out for the module's current names, before it is
    // written: the module may add to its command line.
    virtual void ServiceAfterInstall(TServiceUnit&) {}

  protected:
    void SetName(std::string value) { FName = std::move(value); }
    void SetDisplayName(std::string value) { FDisplayName = std::move(value); }
    // Before Run.
    void SetStartStopOnly(bool value) { FStartStopOnly = value; }

  private:
    friend class TServiceApplication;
    friend void RunServiceControlLoop(TService&, TServiceControls&);
    std::string FName;
    std::string FDisplayName;
    std::string FProgramDir;
    bool FStartStopOnly = false;
    // Set by the control loop when it returns after a failed start; read once
    // it has returned.
    bool FStartFailed = false;

    mutable std::mutex FFailLock;
    std::string FFailure;                   // guarded by FFailLock
    TServiceControls* FControls = nullptr;  // guarded by FFailLock; set while the loop runs
};

// What the host takes from the command line before the module sees it.
struct TServiceOptions {
    bool Help = false;
    bool Install = false;
    bool Uninstall = false;
    bool Silent = false;
    std::string Dir;  // -dir PATH, empty: the executable's directory
    std::string UnitDir = "/etc/systemd/system";
    // The parameters that are not the host's, in their order, for the module.
    std::vector<std::string> ModuleParams;
};

// Parses the host's switches ("-" or "/", any letter case): -install,
// -uninstall, -silent, -dir PATH, -unitdir PATH, and --help (also -h, -help,
// /?). Throws hox::EError for a switch that lacks its value.
TServiceOptions ParseServiceOptions(const std::vector<std::string>& params);

// What reaches a running service, and the states it goes through.
enum class TServiceControl { scStop, scPause, scContinue, scReload };
// ssFailed: stopped after TService::Fail.
enum class TServiceState { ssStarting, ssRunning, ssPaused, ssStopped, ssFailed };

// A request to the running service; What names it where it is ignored.
struct TServiceRequest {
    TServiceControl Control = TServiceControl::scStop;
    std::string What;
    std::string Signal;  // "SIGTERM" when a signal made the request; else empty
};

// The operating system's side of the control loop: signals on Linux, the
// service control manager on Windows. Called on the service thread only.
class TServiceControls {
  public:
    virtual ~TServiceControls() = default;
    // Waits for the next request.
    virtual TServiceRequest Next() = 0;
    // Makes Next return a stop request soon, whatever else comes. Any thread.
    virtual void RequestStop() = 0;
    // The module has reached the state.
    virtual void Reached(TServiceState) {}
};

// Runs the module from its start to its stop on the calling (service) thread:
// its handlers for the requests that controls hands over, each logged.
void RunServiceControlLoop(TService& module, TServiceControls& controls);

class TServiceApplication {
  public:
    explicit TServiceApplication(TServiceOptions options, TServiceNames names = {});

    // The directory the module works in: -dir, or the executable's directory,
    // absolute and with its trailing "/".
    const std::string& ProgramDir() const { return FProgramDir; }

    // Installs, uninstalls or serves the module; returns the process exit code.
    // Serving runs the dispatcher on this (the main) thread until SIGTERM or
    // SIGINT (Windows: the service control manager's stop) has stopped the
    // module.
    int Run(TService& module);

  private:
    // The module's unit as -install registers it: its names and the program
    // with -dir when one was given. False, with the reason on stderr, for a
    // name no unit may have.
    bool UnitOf(const TService& module, TServiceUnit& unit) const;
    int Install(TService& module);
    int Uninstall(TService& module);
    int Serve(TService& module);
    // Once the module's control loop has returned: logs how it ended and
    // gives the exit code, 0 for a stop without failure.
    static int Stopped(const TService& module);
    void Report(const std::string& text) const;

    TServiceOptions FOptions;
    TServiceNames FNames;
    std::string FProgramDir;
};

}  // namespace hox
