// The logging thread: restores the day files of the configured monitors,
// watches for the change of day, and takes the samples that AddEntry brings.
#include "logging/log_thread.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "os/errors.h"
#include "os/thread.h"

namespace hox {

namespace {

// How long from now until the next midnight of the clock, rounded up, so that
// the wake-up lies in the new day.
std::chrono::milliseconds UntilMidnight(TDateTime now) {
    const double days = DateOf(now) + 1.0 - now;
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(days * 86400000.0)) + 1);
}

}  // namespace

TLogThread::TLogThread(std::string path, std::vector<int32_t> loggedMonitors, TClock clock)
    : FPath(std::move(path)),
      FLoggedMonitors(std::move(loggedMonitors)),
      FClock(clock ? std::move(clock) : TClock(Now)) {}

TLogThread::~TLogThread() {
    Terminate();
}

void TLogThread::Start() {
    if (!FThread.joinable())
        FThread =
            StartNamedThread("MonLoggingThread", [this](std::stop_token stop) { Execute(stop); });
}

void TLogThread::Terminate() {
    FThread.request_stop();
    FSleep.Wake();
}

bool TLogThread::Stop(std::chrono::milliseconds limit) {
    if (!FThread.joinable())
        return true;
    Terminate();
    std::unique_lock<std::mutex> state(FStateLock);
    return FStateChanged.wait_for(state, limit, [this] { return FFinished; });
}

bool TLogThread::WaitReady(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> state(FStateLock);
    return FStateChanged.wait_for(state, limit, [this] { return FReady || FFinished; }) &&
           !FFinished;
}

void TLogThread::DoProgramLog(const std::string& logText) {
    try {
        SyncEvent(FOnProgramLog, static_cast<void*>(this), logText);
    } catch (const EDispatcherStopped&) {
        // The process is ending; there is nobody left to tell.
    }
}

void TLogThread::Log(const std::string& message) {
    if (FOnProgramLog)
        DoProgramLog(FormatDateTime("dd.mm.yyyy hh:nn:ss,zzz", FClock()) + ": " + message);
}

void TLogThread::CheckDayChange() {
    const TDateTime now = FClock();
    if (DateOf(now) == DateOf(FDaySummary->Date()))
        return;
    FDaySummary->Flush();
    FDaySummary->Clear();
    FDaySummary->SetDate(now);
    FDaySummary->LoadFromDirectory(FPath);
}

void TLogThread::AddEntry(const TMonitorList& monitorList) {
    std::vector<std::string> notes;
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Once the thread is asked to end, the owner waits for this call; a
        // large list's day files would keep it waiting for minutes.
        const std::stop_token stop = FThread.get_stop_token();
        if (!FDaySummary || stop.stop_requested())
            return;
        // A sample taken after midnight belongs to the new day's file, even
        // when the thread has not yet seen the day change.
        CheckDayChange();
        FMonitorList->Assign(&monitorList);
        FDaySummary->AddMonitorValues(*FMonitorList, stop);
        try {
            const int unsaved = FDaySummary->SaveToDirectory("", stop);
            if (unsaved > 0)
                notes.push_back("ending during a save: " + std::to_string(unsaved) + " of " +
                                std::to_string(FDaySummary->Count()) +
                                " day files lack the last poll's samples");
        } catch (const EError&) {
            failure = std::current_exception();
        }
        for (std::string& note : FDaySummary->TakeNotes())
            notes.push_back(std::move(note));
    }
    LogNotes(notes);
    if (failure)
        std::rethrow_exception(failure);
}

void TLogThread::LogNotes(const std::vector<std::string>& notes) {
    for (const std::string& note : notes)
        Log("MonLogThread: " + note);
}

void TLogThread::SetState(bool& flag) {
    std::lock_guard<std::mutex> state(FStateLock);
    flag = true;
    FStateChanged.notify_all();
}

void TLogThread::Execute(std::stop_token stop) {
    Log("MonLogThread: Started");
    try {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FMonitorList = std::make_unique<TMonitorList>();
            FDaySummary = std::make_unique<TDaySummary>(FClock);
            FDaySummary->SetSyncInterval(FSyncInterval);
            FDaySummary->SetDate(FClock());
            FDaySummary->LoadFromDirectory(FPath);
        }
        // One file at a time, so that a stop request or an AddEntry does not
        // wait for the whole restore.
        for (int32_t index : FLoggedMonitors) {
            if (stop.stop_requested())
                break;
            std::vector<std::string> notes;
            {
                std::lock_guard<std::mutex> lock(FLock);
                FDaySummary->DayListOfIndex(index);
                notes = FDaySummary->TakeNotes();
            }
            LogNotes(notes);
        }
        SetState(FReady);

        // Asleep until midnight, the next sync or the stop request; AddEntry
        // changes the day itself when a sample comes first.
        std::chrono::milliseconds nap = FDayCheckInterval;
        if (FSyncInterval.count() > 0)
            nap = std::min(nap, FSyncInterval);
        while (!FSleep.SleepFor(stop, std::min(UntilMidnight(FClock()), nap))) {
            std::vector<std::string> notes;
            {
                std::lock_guard<std::mutex> lock(FLock);
                CheckDayChange();
                try {
                    FDaySummary->SyncIfDue();
                } catch (const EError& e) {
                    notes.push_back(e.what());
                }
                for (std::string& note : FDaySummary->TakeNotes())
                    notes.push_back(std::move(note));
            }
            LogNotes(notes);
        }
    } catch (const std::exception& e) {
        Log("MonLogThread: " + std::string(e.what()));
    }
    std::vector<std::string> notes;
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (FDaySummary) {
            FDaySummary->Flush();
            notes = FDaySummary->TakeNotes();
        }
        FDaySummary.reset();
        FMonitorList.reset();
    }
    LogNotes(notes);
    Log("MonLogThread: Stopped");
    SetState(FFinished);
}

}  // namespace hox
