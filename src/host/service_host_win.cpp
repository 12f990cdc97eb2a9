// The service host on Windows: -install registers the service with the
// service control manager, -uninstall deletes it, and serving connects to the
// manager, whose control requests reach the control loop on the service
// thread. The main thread runs the dispatcher queue meanwhile, so the
// manager's connection lives on a thread of its own.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "host/service_host.h"
#include "os/errors.h"
#include "os/thread.h"
#include "os/win32_util.h"

namespace hox {

namespace {

// How long the manager is told to wait for a pending start, stop, pause or
// continue before it takes the service for hung.
constexpr DWORD kWaitHint = 5000;

// A service handle closed with its scope.
struct TServiceHandle {
    SC_HANDLE Handle;
    ~TServiceHandle() {
        if (Handle != nullptr) {
            CloseServiceHandle(Handle);
        }
    }
};

// The registered command line. The executable's path is always quoted: an
// unquoted "C:\Program Files\..." would let Windows try "C:\Program.exe" first.
std::wstring CommandLineOf(const TServiceUnit& unit) {
    std::wstring line;
    for (size_t i = 0; i < unit.ExecStart.size(); ++i) {
        const std::wstring word = win32::Widen(unit.ExecStart[i]);
        if (i == 0) {
            line = L"\"" + word + L"\"";
        } else {
            line += L" " + win32::QuoteArgument(word);
        }
    }
    return line;
}

// A list of names as the manager keeps dependencies: each name ends with a
// null, and the list with one more.
std::vector<std::wstring> SplitNames(const wchar_t* list) {
    std::vector<std::wstring> names;
    for (; list != nullptr && *list != L'\0'; list += names.back().size() + 1) {
        names.emplace_back(list);
    }
    return names;
}

std::wstring JoinNames(const std::vector<std::wstring>& names) {
    std::wstring list;
    for (const std::wstring& name : names) {
        list += name;
        list += L'\0';
    }
    // c_str() adds the list's closing null.
    return list;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The services `service` starts after, from the registry, where the manager
// keeps them: Wine's QueryServiceConfigW leaves them out. (Load order groups,
// which live apart, are left alone.)
std::vector<std::wstring> DependenciesOf(const std::string& service) {
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + win32::Widen(service);
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ,
                     nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    // Room for the closing nulls, which a value written by hand may lack.
    std::vector<wchar_t> list(size / sizeof(wchar_t) + 2, L'\0');
    size = static_cast<DWORD>((list.size() - 2) * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ,
                     nullptr, list.data(), &size) != ERROR_SUCCESS) {
        return {};
    }
    return SplitNames(list.data());
}

bool IsInstalled(SC_HANDLE manager, const std::string& name) {
    TServiceHandle service{OpenServiceW(manager, win32::Widen(name).c_str(), SERVICE_QUERY_STATUS)};
    return service.Handle != nullptr;
}

// Adds `name` to the services `dependent` starts after, or removes it. A
// dependent that is not installed is left alone. Returns whether its list
// changed; throws EError when it cannot be read or written.
bool ChangeDependency(SC_HANDLE manager, const std::string& dependent, const std::string& name,
                      bool add) {
    TServiceHandle service{
        OpenServiceW(manager, win32::Widen(dependent).c_str(), SERVICE_CHANGE_CONFIG)};
    if (service.Handle == nullptr) {
        if (GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
            return false;
        }
        throw EError("cannot open " + dependent + ": " + win32::LastErrorText());
    }
    std::vector<std::wstring> names = DependenciesOf(dependent);
    const std::wstring wide = win32::Widen(name);
    const auto found = std::find_if(names.begin(), names.end(),
                                    [&](const std::wstring& n) { return SameName(n, wide); });
    if (add == (found != names.end())) {
        return false;
    }
    if (add) {
        names.push_back(wide);
    } else {
        names.erase(found);
    }
    const std::wstring list = JoinNames(names);
    if (!ChangeServiceConfigW(service.Handle, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                              SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, list.c_str(), nullptr,
                              nullptr, nullptr)) {
        throw EError("cannot change the dependencies of " + dependent + ": " +
                     win32::LastErrorText());
    }
    return true;
}

// The manager's side of the control loop: its control handler queues the
// requests for the service thread and reports the status the loop reaches.
class TManagerControls : public TServiceControls {
  public:
    explicit TManagerControls(bool stopOnly) : FStopOnly(stopOnly) {}

    // On the service thread, before the loop: false when the manager does not
    // take the service's control requests.
    bool Register(const std::string& name) {
        FStatusHandle = RegisterServiceCtrlHandlerExW(win32::Widen(name).c_str(),
                                                      &TManagerControls::Handler, this);
        return FStatusHandle != nullptr;
    }

    TServiceRequest Next() override {
        std::unique_lock lock(FLock);
        FWake.wait(lock, [this] { return !FRequests.empty(); });
        TServiceRequest request;
        request.What = "control " + std::to_string(FRequests.front());
        switch (FRequests.front()) {
            case SERVICE_CONTROL_PAUSE:
                request.Control = TServiceControl::scPause;
                break;
            case SERVICE_CONTROL_CONTINUE:
                request.Control = TServiceControl::scContinue;
                break;
            default:
                // A system shutdown ends the service as a stop does.
                request.Control = TServiceControl::scStop;
                break;
        }
        FRequests.pop_front();
        return request;
    }

    void Reached(TServiceState state) override {
        static constexpr DWORD kStates[] = {SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_PAUSED,
                                            SERVICE_STOPPED, SERVICE_STOPPED};
        std::lock_guard lock(FLock);
        FFailed = state == TServiceState::ssFailed;
        SetStatusLocked(kStates[static_cast<int>(state)]);
    }

    void RequestStop() override {
        std::lock_guard lock(FLock);
        SetStatusLocked(SERVICE_STOP_PENDING);
        FRequests.push_back(SERVICE_CONTROL_STOP);
        FWake.notify_one();
    }

  private:
    static DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID context) {
        return static_cast<TManagerControls*>(context)->Control(control);
    }

    // On the manager's thread: queue the request, report it pending and
    // return at once; the service thread does the work.
    DWORD Control(DWORD control) {
        std::lock_guard lock(FLock);
        switch (control) {
            case SERVICE_CONTROL_STOP:
            case SERVICE_CONTROL_SHUTDOWN:
                SetStatusLocked(SERVICE_STOP_PENDING);
                break;
            case SERVICE_CONTROL_PAUSE:
                if (FState != SERVICE_RUNNING) {
                    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
                }
                SetStatusLocked(SERVICE_PAUSE_PENDING);
                break;
            case SERVICE_CONTROL_CONTINUE:
                if (FState != SERVICE_PAUSED) {
                    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
                }
                SetStatusLocked(SERVICE_CONTINUE_PENDING);
                break;
            case SERVICE_CONTROL_INTERROGATE:
                SetStatusLocked(FState);
                return NO_ERROR;
            default:
                return ERROR_CALL_NOT_IMPLEMENTED;
        }
        FRequests.push_back(control);
        FWake.notify_one();
        return NO_ERROR;
    }

    void SetStatusLocked(DWORD state) {
        FState = state;
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        status.dwCurrentState = state;
        const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
                             state == SERVICE_PAUSE_PENDING || state == SERVICE_CONTINUE_PENDING;
        status.dwControlsAccepted = pending || state == SERVICE_STOPPED
                                        ? 0
                                        : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN |
                                              (FStopOnly ? 0 : SERVICE_ACCEPT_PAUSE_CONTINUE);
        status.dwWaitHint = pending ? kWaitHint : 0;
        if (state == SERVICE_STOPPED && FFailed) {
            // The manager shows the code and applies the recovery actions.
            status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
            status.dwServiceSpecificExitCode = 1;
        }
        status.dwCheckPoint = pending ? ++FCheckPoint : 0;
        SetServiceStatus(FStatusHandle, &status);
    }

    const bool FStopOnly;  // the module is only started and stopped
    SERVICE_STATUS_HANDLE FStatusHandle = nullptr;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<DWORD> FRequests;
    DWORD FState = SERVICE_START_PENDING;
    bool FFailed = false;  // stopped after TService::Fail
    DWORD FCheckPoint = 0;
};

// The service the manager's dispatcher starts: one per process, so its entry
// finds it through a static.
struct TServiceRun {
    const TServiceNames* Names;
    TService* Module;
};
TServiceRun gServiceRun{};

// The event log's source, registered once a name is known; guarded by the
// log's lock.
std::mutex gLogLock;
std::wstring gEventSourceName;
HANDLE gEventSource = nullptr;

// The service thread, which the manager's dispatcher starts.
void WINAPI ServiceMain(DWORD, LPWSTR*) {
    TService& module = *gServiceRun.Module;
    SetCurrentThreadName(gServiceRun.Names->ServiceThread);
    TManagerControls controls(module.StartStopOnly());
    if (!controls.Register(module.Name())) {
        ServiceLog(module.DisplayName() +
                   ": cannot take control requests: " + win32::LastErrorText());
        return;
    }
    RunServiceControlLoop(module, controls);
}

}  // namespace

std::string ExecutablePath() {
    return win32::Narrow(win32::ModulePath());
}

void WriteServiceLogLine(const std::string& line) {
    const std::wstring wide = win32::Widen(line);
    std::lock_guard lock(gLogLock);
    // A console run shows it; a service has no console and reads the event log.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        const std::string withEnd = line + "\r\n";
        DWORD written = 0;
        WriteFile(err, withEnd.data(), static_cast<DWORD>(withEnd.size()), &written, nullptr);
    }
    if (gEventSource == nullptr && !gEventSourceName.empty()) {
        gEventSource = RegisterEventSourceW(nullptr, gEventSourceName.c_str());
    }
    if (gEventSource != nullptr) {
        const wchar_t* strings[] = {wide.c_str()};
        ReportEventW(gEventSource, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings,
                     nullptr);
    }
}

int TServiceApplication::Install(TService& module) {
    TServiceUnit unit;
    if (!UnitOf(module, unit)) {
        return 1;
    }
    const std::wstring plain = CommandLineOf(unit);
    module.ServiceAfterInstall(unit);
    // The manager gets the instance's whole command line now: it keeps its own
    // copy of the configuration and would not see a later registry edit
    // before it restarts.
    const std::wstring commandLine = CommandLineOf(unit);
    const std::wstring name = win32::Widen(unit.Name);

    TServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE)};
    if (manager.Handle == nullptr) {
        std::fprintf(stderr, "cannot reach the service control manager: %s\n",
                     win32::LastErrorText().c_str());
        return 1;
    }
    // Only installed services can be depended on: the manager would not start
    // this one while one it depends on is missing.
    std::vector<std::wstring> after;
    for (const std::string& other : unit.After) {
        if (IsInstalled(manager.Handle, other)) {
            after.push_back(win32::Widen(other));
        }
    }
    const std::wstring dependencies = JoinNames(after);
    TServiceHandle service{CreateServiceW(
        manager.Handle, name.c_str(), win32::Widen(unit.DisplayName).c_str(), SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine.c_str(),
        nullptr, nullptr, dependencies.c_str(), nullptr, nullptr)};
    if (service.Handle == nullptr) {
        std::fprintf(stderr, "cannot install %s: %s\n", unit.Name.c_str(),
                     win32::LastErrorText().c_str());
        return 1;
    }
    // The module's additions also go to "ImagePath" as an expandable string;
    // a key that cannot be opened leaves the installation as it is.
    if (commandLine != plain) {
        const std::wstring keyName = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"ImagePath", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE*>(commandLine.c_str()),
                           static_cast<DWORD>((commandLine.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    Report("installed " + unit.Name + " (" + unit.DisplayName + ") as " +
           win32::Narrow(commandLine));
    for (const std::wstring& other : after) {
        Report(unit.Name + " starts after " + win32::Narrow(other));
    }
    int result = 0;
    for (const std::string& other : unit.Before) {
        try {
            if (ChangeDependency(manager.Handle, other, unit.Name, true)) {
                Report(other + " starts after " + unit.Name);
            }
        } catch (const EError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            result = 1;
        }
    }
    Report("start it with: sc start " + unit.Name);
    return result;
}

int TServiceApplication::Uninstall(TService& module) {
    TServiceHandle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
    if (manager.Handle == nullptr) {
        std::fprintf(stderr, "cannot reach the service control manager: %s\n",
                     win32::LastErrorText().c_str());
        return 1;
    }
    TServiceHandle service{
        OpenServiceW(manager.Handle, win32::Widen(module.Name()).c_str(), DELETE)};
    if (service.Handle == nullptr) {
        std::fprintf(stderr, "cannot remove %s: %s\n", module.Name().c_str(),
                     win32::LastErrorText().c_str());
        return 1;
    }
    // A service whose dependency is gone would no longer start.
    TServiceUnit unit;
    if (UnitOf(module, unit)) {
        module.ServiceAfterInstall(unit);
    }
    for (const std::string& other : unit.Before) {
        try {
            if (ChangeDependency(manager.Handle, other, module.Name(), false)) {
                Report(other + " no longer starts after " + module.Name());
            }
        } catch (const EError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
    if (!DeleteService(service.Handle)) {
        std::fprintf(stderr, "cannot remove %s: %s\n", module.Name().c_str(),
                     win32::LastErrorText().c_str());
        return 1;
    }
    Report("removed " + module.Name());
    return 0;
}

int TServiceApplication::Serve(TService& module) {
    {
        std::lock_guard lock(gLogLock);
        gEventSourceName = win32::Widen(FNames.EventSource);
    }
    gServiceRun = {&FNames, &module};
    std::wstring name = win32::Widen(module.Name());
    TMainThreadDispatcher& dispatcher = MainThread();
    DWORD error = 0;
    std::thread connection([&] {
        SetCurrentThreadName(FNames.ManagerThread);
        SERVICE_TABLE_ENTRYW table[] = {{name.data(), &ServiceMain}, {nullptr, nullptr}};
        // Returns once the service has stopped.
        if (!StartServiceCtrlDispatcherW(table)) {
            error = GetLastError();
        }
        dispatcher.Stop();
    });
    dispatcher.Run();
    connection.join();
    gServiceRun = {};
    if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
        std::fprintf(stderr,
                     "%s runs as a Windows service: install it with -install and start it with "
                     "the service control manager\n",
                     FNames.Program.c_str());
        return 1;
    }
    if (error != 0) {
        ServiceLog(module.DisplayName() +
                   ": cannot serve the service control manager: " + win32::ErrorText(error));
        return 1;
    }
    return Stopped(module);
}

}  // namespace hox
