// Child processes on Windows: CreateProcessW with the arguments quoted for the
// C runtime's parser, no shell, standard input from NUL, and the two pipe ends
// as the only handles the child inherits. The child runs in a job object, so
// that a kill at the time limit or for too much output ends whatever it
// started too. Each output has a reader thread of its own.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "os/process.h"
#include "os/win32_util.h"

namespace hox {

namespace {

using win32::THandle;

// Reads a pipe to its end, keeping at most keep bytes; returns whether more
// than that came. With a job, the first byte too many kills it.
bool Drain(HANDLE pipe, std::string& into, size_t keep, HANDLE job) {
    char buffer[65536];
    bool dropped = false;
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        const size_t room = keep > into.size() ? keep - into.size() : 0;
        const size_t taken = std::min<size_t>(room, n);
        into.append(buffer, taken);
        if (taken < n) {
            dropped = true;
            if (job != nullptr) {
                TerminateJobObject(job, 1);
            }
        }
    }
    return dropped;
}

// An anonymous pipe whose write end the child inherits.
bool OpenPipe(THandle& read, THandle& write) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &inherit, 0)) {
        return false;
    }
    read.Reset(r);
    write.Reset(w);
    return SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

bool RunCommandLine(const std::vector<std::string>& args, const std::string& workDir,
                    TCommandResult& result, const TCommandLimits& limits) {
    if (args.empty()) {
        return false;
    }
    THandle outRead, outWrite, errRead, errWrite;
    if (!OpenPipe(outRead, outWrite) || !OpenPipe(errRead, errWrite)) {
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    THandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr));
    if (!nul.Valid()) {
        return false;
    }

    // Without the list the child would inherit every inheritable handle of
    // this process, such as another request's pipe ends.
    HANDLE inherited[3] = {nul.Get(), outWrite.Get(), errWrite.Get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBytes(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        return false;
    }
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.Get();
    startup.StartupInfo.hStdOutput = outWrite.Get();
    startup.StartupInfo.hStdError = errWrite.Get();
    startup.lpAttributeList = attributes;

    std::wstring commandLine;
    for (const std::string& arg : args) {
        commandLine += (commandLine.empty() ? L"" : L" ") + win32::QuoteArgument(win32::Widen(arg));
    }
    const std::wstring program = win32::Widen(args[0]);
    const std::wstring dir = win32::Widen(workDir);

    THandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job.Valid()) {
        DeleteProcThreadAttributeList(attributes);
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limit, sizeof limit);

    // Suspended until it is in the job, so nothing it starts escapes the kill.
    PROCESS_INFORMATION info{};
    const BOOL started =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT |
                           CREATE_UNICODE_ENVIRONMENT,
                       nullptr, dir.empty() ? nullptr : dir.c_str(), &startup.StartupInfo, &info);
    DeleteProcThreadAttributeList(attributes);
    if (!started) {
        return false;
    }
    THandle process(info.hProcess);
    THandle thread(info.hThread);
    AssignProcessToJobObject(job.Get(), process.Get());
    ResumeThread(thread.Get());
    // Only the child holds the write ends now, so each pipe ends when it does.
    outWrite.Reset();
    errWrite.Reset();
    nul.Reset();

    TCommandResult run;
    bool cut = false;
    std::thread outReader(
        [&] { cut = Drain(outRead.Get(), run.Output, limits.MaxOutputBytes, job.Get()); });
    std::thread errReader(
        [&] { Drain(errRead.Get(), run.ErrorOutput, limits.MaxErrorBytes, nullptr); });

    const auto ms = limits.TimeLimit.count();
    const DWORD wait = ms <= 0 ? 0 : ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
    if (WaitForSingleObject(process.Get(), wait) == WAIT_TIMEOUT) {
        run.TimedOut = true;
    }
    // Whatever the child left running ends with it, and so do the pipes.
    TerminateJobObject(job.Get(), 1);
    WaitForSingleObject(process.Get(), INFINITE);
    outReader.join();
    errReader.join();
    run.OutputCut = cut;
    DWORD code = 0;
    GetExitCodeProcess(process.Get(), &code);
    run.ExitStatus = static_cast<int>(code);
    result = std::move(run);
    return true;
}

}  // namespace hox
