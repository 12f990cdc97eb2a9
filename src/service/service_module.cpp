#include "service/service_module.h"

#include <chrono>

#include "config/service_conf.h"
#include "formats/text.h"
#include "os/errors.h"

namespace hox {

namespace {

// How long a pause or reload waits for the web server thread before leaving
// it to finish; a stop waits to the end, and says so this often.
constexpr std::chrono::milliseconds kStopWait{500};
constexpr std::chrono::seconds kStillEndingEvery{5};

// The host goes into the poll's request line and Host header: printable ASCII
// only, and nothing that would read as part of a URL.
bool IsHostText(std::string_view host) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (unsigned char c : host) {
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("/?#@[]\\\"").find(static_cast<char>(c)) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// "HOST:PORT" or "[IPv6]:PORT".
void ParseComSvr(const std::string& text, TServiceParams& params) {
    const std::string usage =
        "-comsvr wants HOST:PORT (for instance 127.0.0.1:9997 or [::1]:9997), not \"" + text + "\"";
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw EError(usage);
    }
    std::string host = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        host = host.substr(1, host.size() - 2);
    }
    // Without brackets an IPv6 address could not tell its last group from the port.
    if (!IsHostText(host) || (bracketed != (host.find(':') != std::string::npos))) {
        throw EError(usage);
    }
    int32_t port = 0;
    if (digits.empty() || digits.size() > 5) {
        throw EError(usage);
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            throw EError(usage);
        }
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
        throw EError(usage);
    }
    params.ComSvrHost = host;
    params.ComSvrPort = port;
    params.ComSvrGiven = true;
}

// Removes the first switch `name` from params; returns whether it was there.
bool TakeSwitch(std::vector<std::string>& params, std::string_view name, std::string& value) {
    size_t at = 0;
    size_t consumed = 0;
    if (!FindCmdLineSwitch(params, name, value, &at, &consumed)) {
        return false;
    }
    params.erase(params.begin() + static_cast<std::ptrdiff_t>(at),
                 params.begin() + static_cast<std::ptrdiff_t>(at + consumed));
    return true;
}

}  // namespace

TServiceParams ParseModuleParams(std::vector<std::string> params, bool strict) {
    TServiceParams result;
    TakeSwitch(params, kNameSwitch, result.Name);
    std::string comsvr;
    if (TakeSwitch(params, kComSvrSwitch, comsvr)) {
        try {
            ParseComSvr(comsvr, result);
        } catch (const EError&) {
            if (strict) {
                throw;
            }
        }
    }
    if (strict && !params.empty()) {
        throw EError("unknown parameter \"" + params.front() + "\"");
    }
    return result;
}

TServiceNames HOXMonDataServiceNames() {
    TServiceNames names;
    names.Program = "hoxmondata";
    names.ServiceThread = "HOXMonDataSvc";
    names.ManagerThread = "HOXMonDataScm";
    names.EventSource = "HOXMonData";
    names.User = "hoxmon";
    return names;
}

TServiceModule::TServiceModule(const std::vector<std::string>& params)
    : TService("HOXMonData", "HOX-Mon-Data"), FParams(ParseModuleParams(params, false)) {
    if (!FParams.Name.empty()) {
        SetDisplayName(DisplayName() + "(" + FParams.Name + ")");
        SetName(Name() + "_" + FParams.Name);
    }
}

TServiceModule::~TServiceModule() {
    StopWorker();
}

void TServiceModule::ServiceAfterInstall(TServiceUnit& unit) {
    if (!FParams.Name.empty()) {
        unit.ExecStart.push_back("-name");
        unit.ExecStart.push_back(FParams.Name);
    }
    // The first poll finds the bridge of the instance answering (Windows).
    unit.After.push_back(std::string(kComSvrServiceName) +
                         (FParams.Name.empty() ? "" : "_" + FParams.Name));
    if (FParams.ComSvrGiven) {
        unit.ExecStart.push_back("-comsvr");
        unit.ExecStart.push_back(
            HostPortText(FParams.ComSvrHost, static_cast<uint16_t>(FParams.ComSvrPort)));
    }
}

void TServiceModule::StartWorker(std::optional<std::chrono::steady_clock::time_point> firstPoll) {
    ReapFinished();
    if (FWorker) {
        return;
    }
    FWorker = std::make_unique<TServiceWorker>(true, ProgramDir());
    if (firstPoll) {
        FWorker->SetFirstPoll(*firstPoll);
    }
    FWorker->SetDataService(FParams.ComSvrHost, FParams.ComSvrPort);
    FWorker->SetInstanceName(FParams.Name);
    FWorker->SetMetrics(FMetrics);
    // Both logs go to the service log, which journald keeps.
    FWorker->SetOnWebLog([who = DisplayName()](TServiceWorker*, const std::string& text) {
        ServiceLog(who + ": " + text);
    });
    FWorker->SetOnProgramLog(
        [who = DisplayName()](void*, const std::string& text) { ServiceLog(who + ": " + text); });
    FWorker->SetOnFailed([this](const std::string& reason) { Fail(reason); });
    FWorker->Start();
}

void TServiceModule::ServiceReload() {
    if (!FWorker) {
        StartWorker();
        return;
    }
    if (FWorker->ReloadInPlace()) {
        return;
    }
    // A file that cannot be used changes nothing: the worker that runs goes
    // on as it was, rather than a new one without web server or MQTT.
    const std::string file = ProgramDir() + kServiceConfFile;
    const TConfReading conf = CheckServiceConf(file);
    if (!conf.Usable()) {
        ServiceLog(DisplayName() + ": reload: " + file + ": " + conf.Summary() +
                   "; the service goes on with the configuration it had");
        return;
    }
    // The new worker polls when the old one would have: no gap in the day files.
    const auto nextPoll = FWorker->NextPoll();
    StopWorker();
    StartWorker(nextPoll.time_since_epoch().count() != 0 ? std::optional(nextPoll) : std::nullopt);
}

void TServiceModule::ServiceStop() {
    if (FWorker) {
        FWorker->Terminate();
        WaitToTheEnd(*FWorker);
        FWorker.reset();
    }
    for (const std::unique_ptr<TServiceWorker>& worker : FFinishing) {
        WaitToTheEnd(*worker);
    }
    FFinishing.clear();
}

void TServiceModule::WaitToTheEnd(TServiceWorker& worker) {
    std::chrono::milliseconds waited{0};
    std::chrono::milliseconds wait = kStopWait;
    while (!worker.WaitFor(wait)) {
        waited += wait;
        wait = kStillEndingEvery;
        ServiceLog(DisplayName() + ": the web server thread is still ending (" + worker.Step() +
                   ") after " + SecondsText(waited));
    }
}

void TServiceModule::StopWorker() {
    if (!FWorker) {
        return;
    }
    FWorker->Terminate();
    if (!FWorker->WaitFor(kStopWait)) {
        ServiceLog(DisplayName() + ": the web server thread is still ending (" + FWorker->Step() +
                   "); it finishes on its own");
        FFinishing.push_back(std::move(FWorker));
    }
    FWorker.reset();
    ReapFinished();
}

void TServiceModule::ReapFinished() {
    std::erase_if(FFinishing, [](const std::unique_ptr<TServiceWorker>& thread) {
        return thread->WaitFor(std::chrono::milliseconds(0));
    });
}

}  // namespace hox
