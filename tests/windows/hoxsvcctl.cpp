// hoxsvcctl: sends one control request to a service and waits until the
// service control manager reports the state it leads to. The Windows service
// test uses it because Wine's sc and net cannot pause or continue (and "net
// pause" exits 0 without doing anything).
//
//   hoxsvcctl start|stop|pause|continue|state NAME
//
// Prints the state reached ("RUNNING", "PAUSED", ...; "STOPPED (service error
// N)" for a service that stopped with its own error code). Exit status: 0 the
// state was reached, 1 it was not within 20 seconds or the request failed,
// 2 wrong usage, 3 no such service.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "os/win32_util.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);

const char* StateName(DWORD state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "STOPPED";
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        case SERVICE_CONTINUE_PENDING:
            return "CONTINUE_PENDING";
        case SERVICE_PAUSE_PENDING:
            return "PAUSE_PENDING";
        case SERVICE_PAUSED:
            return "PAUSED";
        default:
            return "UNKNOWN";
    }
}

bool Query(SC_HANDLE service, SERVICE_STATUS_PROCESS& status) {
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed) != 0;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "hoxsvcctl: %s: %s\n", what.c_str(), hox::win32::LastErrorText().c_str());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: hoxsvcctl start|stop|pause|continue|state NAME\n", stderr);
        return 2;
    }
    const std::string command = hox::win32::Narrow(argv[1]);
    const std::wstring name = argv[2];
    DWORD control = 0;
    DWORD target = 0;
    if (command == "stop") {
        control = SERVICE_CONTROL_STOP;
        target = SERVICE_STOPPED;
    } else if (command == "pause") {
        control = SERVICE_CONTROL_PAUSE;
        target = SERVICE_PAUSED;
    } else if (command == "continue") {
        control = SERVICE_CONTROL_CONTINUE;
        target = SERVICE_RUNNING;
    } else if (command == "start") {
        target = SERVICE_RUNNING;
    } else if (command != "state") {
        std::fprintf(stderr, "hoxsvcctl: unknown command \"%s\"\n", command.c_str());
        return 2;
    }

    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        return Fail("OpenSCManagerW");
    }
    SC_HANDLE service =
        OpenServiceW(manager, name.c_str(),
                     SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS);
    if (service == nullptr) {
        const DWORD error = GetLastError();
        CloseServiceHandle(manager);
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            std::puts("NOT_INSTALLED");
            return 3;
        }
        SetLastError(error);
        return Fail("OpenServiceW " + hox::win32::Narrow(name));
    }

    int status = 0;
    SERVICE_STATUS_PROCESS state{};
    if (command == "start") {
        if (!StartServiceW(service, 0, nullptr)) {
            status = Fail("StartServiceW");
        }
    } else if (control != 0) {
        SERVICE_STATUS ignored{};
        if (!ControlService(service, control, &ignored)) {
            status = Fail("ControlService");
        }
    }
    if (status == 0) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        bool known = Query(service, state);
        while (known && target != 0 && state.dwCurrentState != target &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            known = Query(service, state);
        }
        if (!known) {
            status = Fail("QueryServiceStatusEx");
        } else {
            std::fputs(StateName(state.dwCurrentState), stdout);
            if (state.dwCurrentState == SERVICE_STOPPED &&
                state.dwWin32ExitCode == ERROR_SERVICE_SPECIFIC_ERROR) {
                std::printf(" (service error %lu)",
                            static_cast<unsigned long>(state.dwServiceSpecificExitCode));
            }
            std::fputs("\n", stdout);
            status = target == 0 || state.dwCurrentState == target ? 0 : 1;
        }
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return status;
}
