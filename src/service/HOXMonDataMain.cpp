#include "service/HOXMonDataMain.h"

#include <chrono>

namespace hox {

namespace {

// How long a stop waits for the web server thread before leaving it to finish.
constexpr std::chrono::milliseconds kStopWait{500};

}  // namespace

THOXMonData::THOXMonData(const std::vector<std::string>& params)
    : TService("HOXMonData", "HOX-Mon-Data") {
    if (FindCmdLineSwitch(params, kNameSwitch, FName) && !FName.empty()) {
        SetDisplayName(DisplayName() + "(" + FName + ")");
        SetName(Name() + "_" + FName);
    }
}

THOXMonData::~THOXMonData() {
    StopWebserver();
    FFinishing.clear();
}

void THOXMonData::ServiceAfterInstall(TServiceUnit& unit) {
    if (!FName.empty()) {
        unit.ExecStart.push_back("-name");
        unit.ExecStart.push_back(FName);
    }
}

void THOXMonData::StartWebserver() {
    ReapFinished();
    if (FHOXDataWebserver) {
        return;
    }
    FHOXDataWebserver = std::make_unique<THOXDataWebserver>(true, ProgramDir());
    // Both logs go to the service log, which journald keeps.
    FHOXDataWebserver->SetOnWebLog(
        [who = DisplayName()](THOXDataWebserver*, const std::string& text) {
            ServiceLog(who + ": " + text);
        });
    FHOXDataWebserver->SetOnProgramLog([who = DisplayName()](void*, const std::string& text) {
        // The logging thread reports every sample; a journal line every ten
        // seconds would bury what matters.
        if (!text.ends_with(": MonLogThread: AddEntry")) {
            ServiceLog(who + ": " + text);
        }
    });
    FHOXDataWebserver->Start();
}

void THOXMonData::StopWebserver() {
    if (!FHOXDataWebserver) {
        return;
    }
    FHOXDataWebserver->Terminate();
    if (!FHOXDataWebserver->WaitFor(kStopWait)) {
        ServiceLog(DisplayName() +
                   ": the web server thread is still ending; it finishes on its own");
        FFinishing.push_back(std::move(FHOXDataWebserver));
    }
    FHOXDataWebserver.reset();
    ReapFinished();
}

void THOXMonData::ReapFinished() {
    std::erase_if(FFinishing, [](const std::unique_ptr<THOXDataWebserver>& thread) {
        return thread->WaitFor(std::chrono::milliseconds(0));
    });
}

}  // namespace hox
