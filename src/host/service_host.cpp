// The switches, the application's choice between install, uninstall and
// serve, the control loop and the log line; the halves for systemd and the
// service control manager are in service_host_posix.cpp and
// service_host_win.cpp.
#include "host/service_host.h"

#include <cstdio>
#include <exception>
#include <filesystem>

#include "formats/datetime.h"
#include "formats/text.h"
#include "os/errors.h"
#include "os/stream.h"

namespace hox {

namespace {

// A parameter is a switch only when it is non-empty and starts with "-" or "/", so "/?" counts as
// one and an empty parameter never does.
bool IsSwitch(std::string_view param) {
    return !param.empty() && (param[0] == '-' || param[0] == '/');
}

// A switch without a value ("-install", "/SILENT"), the whole parameter.
bool IsFlag(std::string_view param, std::string_view name) {
    // Unlike FindCmdLineSwitch, the whole rest must equal the name ignoring case. "-Install"
    // matches "install", but "-installx" does not. "--help" gives "-help" here, which is why
    // ParseServiceOptions tests it literally.
    return IsSwitch(param) && SameText(param.substr(1), name);
}

}  // namespace

bool FindCmdLineSwitch(const std::vector<std::string>& params, std::string_view name,
                       std::string& value, size_t* at, size_t* consumed) {
    // Parameters are tried in order and the first match returns. Later occurrences of the same
    // switch are not seen.
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        // The length check comes first so that substr always yields name.size() characters. The
        // comparison is a prefix match, so name "name" also accepts "-namespace".
        if (!IsSwitch(p) || p.size() < 1 + name.size() ||
            !SameText(std::string_view(p).substr(1, name.size()), name)) {
            continue;
        }
        size_t used = 1;
        // An exact-length switch borrows the next parameter. {"-dir", "x"} gives value "x" and
        // used 2, while {"-dir", "-silent"} or a final "-dir" gives an empty value and used 1.
        if (p.size() == 1 + name.size()) {
            if (i + 1 < params.size() && !IsSwitch(params[i + 1])) {
                value = params[i + 1];
                used = 2;
            } else {
                value.clear();
            }
        } else {
            // rest is never empty here because p is longer than 1 + name.size(), so front() is
            // valid. "-dir:/tmp" yields "/tmp" and "-dirx" yields "x".
            std::string_view rest = std::string_view(p).substr(1 + name.size());
            if (rest.front() == ':') {
                rest.remove_prefix(1);
            }
            value = rest;
        }
        if (at != nullptr) {
            *at = i;
        }
        if (consumed != nullptr) {
            *consumed = used;
        }
        return true;
    }
    return false;
}

bool IsValidUnitName(std::string_view name) {
    // Names of 1 to 200 bytes pass this check. Each byte is then checked as unsigned char, so
    // bytes above 127 are tested as non-negative values.
    if (name.empty() || name.size() > 200) {
        return false;
    }
    for (unsigned char c : name) {
        if (!(IsAsciiAlnum(c) || c == '_' || c == '.' || c == ':' || c == '-')) {
            return false;
        }
    }
    return true;
}

// Host switches are removed and every other parameter keeps its relative order in ModuleParams.
TServiceOptions ParseServiceOptions(const std::vector<std::string>& params) {
    TServiceOptions options;
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& p = params[i];
        if (p == "--help" || IsFlag(p, "help") || IsFlag(p, "h") || p == "/?") {
            options.Help = true;
        } else if (IsFlag(p, "install")) {
            options.Install = true;
        } else if (IsFlag(p, "uninstall")) {
            options.Uninstall = true;
        } else if (IsFlag(p, "silent")) {
            options.Silent = true;
        } else if (IsFlag(p, "dir") || IsFlag(p, "unitdir")) {
            if (i + 1 >= params.size() || params[i + 1].empty()) {
                throw EError("the switch " + p + " needs a directory");
            }
            (IsFlag(p, "dir") ? options.Dir : options.UnitDir) = params[++i];
        } else {
            options.ModuleParams.push_back(p);
        }
    }
    // The conflict is checked after the loop, so the order of the two switches does not matter.
    if (options.Install && options.Uninstall) {
        throw EError("-install and -uninstall exclude each other");
    }
    return options;
}

void ServiceLog(std::string_view text) {
    std::string line = FormatDateTime("dd.mm.yyyy hh:nn:ss,zzz", Now());
    line += ' ';
    line += text;
    WriteServiceLogLine(line);
}

TServiceApplication::TServiceApplication(TServiceOptions options, TServiceNames names)
    : FOptions(std::move(options)), FNames(std::move(names)) {
    // A relative -dir is made absolute against the current directory at construction time.
    std::filesystem::path dir = FOptions.Dir.empty()
                                    ? Utf8Path(ExecutablePath()).parent_path()
                                    : std::filesystem::absolute(Utf8Path(FOptions.Dir));
    // "/" separates the parts of every path inside the system, Windows too.
    const std::u8string text = dir.lexically_normal().generic_u8string();
    // The UTF-8 bytes are copied unchanged into the std::string.
    FProgramDir.assign(text.begin(), text.end());
    // A trailing "/" lets callers append file names directly. A root path that already ends in "/"
    // gets no second one.
    if (FProgramDir.empty() || FProgramDir.back() != '/') {
        FProgramDir += '/';
    }
}

int TServiceApplication::Run(TService& module) {
    // ProgramDir is set before any install, uninstall or handler can read it.
    module.FProgramDir = FProgramDir;
    if (FOptions.Install) {
        return Install(module);
    }
    if (FOptions.Uninstall) {
        return Uninstall(module);
    }
    return Serve(module);
}

int TServiceApplication::Stopped(const TService& module) {
    // A failed start was already logged as "cannot start" by the control loop, so only the exit
    // code is given here.
    if (module.FStartFailed) {
        return 1;
    }
    const std::string failure = module.Failure();
    if (!failure.empty()) {
        ServiceLog(module.DisplayName() + ": stopped after a failure: " + failure);
        return 1;
    }
    ServiceLog(module.DisplayName() + ": stopped");
    return 0;
}

bool TServiceApplication::UnitOf(const TService& module, TServiceUnit& unit) const {
    if (!IsValidUnitName(module.Name())) {
        std::fprintf(stderr,
                     "cannot install \"%s\": a service name may hold only letters, digits and "
                     "_ . : -\n",
                     module.Name().c_str());
        return false;
    }
    unit.Name = module.Name();
    unit.DisplayName = module.DisplayName();
    unit.ExecStart.push_back(ExecutablePath());
    // Without -dir the unit omits it, so the service uses the executable's directory.
    if (!FOptions.Dir.empty()) {
        unit.ExecStart.push_back("-dir");
        unit.ExecStart.push_back(FProgramDir);
    }
    unit.ProgramDir = FProgramDir;
    return true;
}

// Only the first call records a reason. An empty reason becomes "failed" so that Failure() is
// non-empty once the service has failed. FControls is null before and after the loop; the loop's
// entry check handles earlier failures.
void TService::Fail(const std::string& reason) {
    std::lock_guard lock(FFailLock);
    if (!FFailure.empty()) {
        return;
    }
    FFailure = reason.empty() ? "failed" : reason;
    if (FControls != nullptr) {
        FControls->RequestStop();
    }
}

std::string TService::Failure() const {
    std::lock_guard lock(FFailLock);
    return FFailure;
}

// Handing FControls over under FFailLock means a concurrent Fail either sees the controls and
// requests the stop itself, or leaves FFailure set for the check just below.
void RunServiceControlLoop(TService& module, TServiceControls& controls) {
    const std::string& who = module.DisplayName();
    {
        // A failure before the loop runs (in the module's constructor) stops
        // it as soon as it has started.
        std::lock_guard lock(module.FFailLock);
        module.FControls = &controls;
        if (!module.FFailure.empty()) {
            controls.RequestStop();
        }
    }
    // An exception from a handler is logged and the loop keeps running. The service stays in its
    // current state.
    auto guarded = [&who](const char* what, const auto& handler) {
        try {
            handler();
        } catch (const std::exception& e) {
            ServiceLog(who + ": " + what + " failed: " + e.what());
        }
    };
    controls.Reached(TServiceState::ssStarting);
    ServiceLog(who + ": starting in " + module.ProgramDir());
    // Only a start-stop-only module treats a throwing ServiceStart as fatal. It sets FStartFailed,
    // which skips ssRunning and the whole loop. Other modules log the error and run anyway.
    if (module.StartStopOnly()) {
        try {
            module.ServiceStart();
        } catch (const std::exception& e) {
            ServiceLog(who + ": cannot start: " + e.what());
            module.FStartFailed = true;
        }
    } else {
        guarded("start", [&] { module.ServiceStart(); });
    }
    if (!module.FStartFailed) {
        controls.Reached(TServiceState::ssRunning);
    }
    // paused is local state: a repeated pause, a continue while running, or a reload while paused
    // falls through to the "ignored" line.
    bool paused = false;
    while (!module.FStartFailed) {
        const TServiceRequest request = controls.Next();
        const TServiceControl control = request.Control;
        if (control == TServiceControl::scStop) {
            const std::string failure = module.Failure();
            std::string line =
                who + (failure.empty() ? ": stopping" : ": stopping after a failure");
            // The signal is named in the stop line only for start-stop-only modules.
            if (module.StartStopOnly() && !request.Signal.empty()) {
                line += " on " + request.Signal;
            }
            ServiceLog(line);
            guarded("stop", [&] { module.ServiceStop(); });
            break;
        }
        if (control == TServiceControl::scPause && !paused) {
            ServiceLog(who + ": pausing");
            guarded("pause", [&] { module.ServicePause(); });
            ServiceLog(who + ": paused");
            paused = true;
            controls.Reached(TServiceState::ssPaused);
        } else if (control == TServiceControl::scContinue && paused) {
            ServiceLog(who + ": continuing");
            guarded("continue", [&] { module.ServiceContinue(); });
            paused = false;
            controls.Reached(TServiceState::ssRunning);
        } else if (control == TServiceControl::scReload && !paused) {
            ServiceLog(who + ": reloading");
            guarded("reload", [&] { module.ServiceReload(); });
        } else {
            ServiceLog(who + ": " + request.What + " ignored while " +
                       (paused ? "paused" : "running"));
        }
    }
    {
        // Clearing FControls means a later Fail from another thread no longer calls RequestStop on
        // controls the loop has finished with.
        std::lock_guard lock(module.FFailLock);
        module.FControls = nullptr;
    }
    // Both a failed start and a Fail during the run end in ssFailed.
    const bool failed = module.FStartFailed || !module.Failure().empty();
    controls.Reached(failed ? TServiceState::ssFailed : TServiceState::ssStopped);
}

void TServiceApplication::Report(const std::string& text) const {
    // -silent suppresses only these stdout reports, not the errors written to stderr.
    if (!FOptions.Silent) {
        std::printf("%s\n", text.c_str());
    }
}

}  // namespace hox
