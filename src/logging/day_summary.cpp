// The daily summary: one list per monitor for the current day, restored from
// and written to the day files under the program directory.
#include "logging/day_summary.h"

#include <cmath>
#include <exception>
#include <utility>

#include "os/durable_file.h"
#include "os/errors.h"
#include "os/stream.h"

namespace hox {

namespace {

// How long the counts in the headers may lag behind the synced records: a
// program that trusts the count alone sees the samples that much later.
constexpr std::chrono::milliseconds kCountInterval = std::chrono::minutes(10);

}  // namespace

TDaySummary::TDaySummary(TClock clock) : FClock(clock ? std::move(clock) : TClock(Now)) {}

TDayLog* TDaySummary::Items(int i) const {
    if (i < 0 || i >= Count())
        throw ERangeError(ListIndexError(i));
    return FItems[static_cast<size_t>(i)].get();
}

TDayLog* TDaySummary::Add(std::unique_ptr<TDayLog> list) {
    TDayLog* added = list.get();
    FItems.push_back(std::move(list));
    FByIndex.try_emplace(added->MIndex(), added);
    return added;
}

void TDaySummary::Clear() {
    FItems.clear();
    FByIndex.clear();
}

TDayLog* TDaySummary::ListOfIndex(int32_t value) const {
    const auto found = FByIndex.find(value);
    return found == FByIndex.end() ? nullptr : found->second;
}

std::string TDaySummary::DayFileOf(int32_t mIndex) const {
    return DayFileName(FDirectory, mIndex, FDate);
}

void TDaySummary::LoadDayFile(TDayLog& list) {
    const int32_t index = list.MIndex();
    try {
        list.LoadFromFile(DayFileOf(index), true);
    } catch (const EError&) {
        // The list remembers the unreadable file and keeps it aside when it
        // first saves; the day goes on with the samples from now on.
        list.Clear();
        list.SetDate(FDate);
    }
    // The file name decides which monitor a day file belongs to; a header
    // naming another one would leave this monitor without a list.
    list.SetMIndex(index);
}

TDayLog* TDaySummary::DayListOfIndex(int32_t mIndex) {
    if (TDayLog* list = ListOfIndex(mIndex))
        return list;
    auto list = std::make_unique<TDayLog>(FClock);
    list->SetDate(FDate);
    list->SetMIndex(mIndex);
    LoadDayFile(*list);
    return Add(std::move(list));
}

void TDaySummary::AddMonitorValues(const TMonitorList& monitorList, std::stop_token stop) {
    for (int i = 0; i < monitorList.Count() && !stop.stop_requested(); ++i) {
        const TMonitor* monitor = monitorList.Items(i);
        DayListOfIndex(monitor->MIndex())
            ->AddLogEntry(monitor->MIndex(), monitor->Value() * monitor->Factor());
    }
}

std::vector<std::string> TDaySummary::TakeNotes() {
    std::vector<std::string> notes = std::exchange(FNotes, {});
    for (const auto& list : FItems) {
        for (std::string& note : list->TakeNotes())
            notes.push_back(std::move(note));
    }
    return notes;
}

void TDaySummary::LoadFromDirectory(const std::string& directory) {
    if (!directory.empty())
        FDirectory = directory;
    if (!ForceDirectories(FDirectory))
        return;
    for (const auto& list : FItems)
        LoadDayFile(*list);
}

int TDaySummary::SaveToDirectory(const std::string& directory, std::stop_token stop) {
    if (!directory.empty())
        FDirectory = directory;
    if (!ForceDirectories(FDirectory))
        return 0;
    std::exception_ptr first;
    int unsaved = 0;
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (stop.stop_requested()) {
            unsaved = static_cast<int>(FItems.size() - i);
            break;
        }
        try {
            FItems[i]->WriteChanges(DayFileOf(FItems[i]->MIndex()));
        } catch (const EError&) {
            if (!first)
                first = std::current_exception();
        }
    }
    try {
        SyncIfDue();
    } catch (const EError&) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
    return unsaved;
}

void TDaySummary::SyncIfDue() {
    if (!Due(FLastSync, FSyncInterval))
        return;
    SyncAll();
    FLastSync = FClock();
    if (Due(FLastCount, kCountInterval)) {
        for (const auto& list : FItems)
            list->WriteCount();
        FLastCount = FLastSync;
    }
}

void TDaySummary::Flush() {
    try {
        SyncAll();
        // The counts only once the records they cover are durable.
        for (const auto& list : FItems)
            list->WriteCount();
        SyncAll();
    } catch (const EError& e) {
        FNotes.push_back(std::string("day files not made durable: ") + e.what());
    }
    for (const auto& list : FItems)
        list->CloseFile();
    FLastCount = FClock();
}

void TDaySummary::SyncAll() {
    std::vector<TDurableFile*> files;
    for (const auto& list : FItems) {
        if (TDurableFile* file = list->UnsyncedFile())
            files.push_back(file);
    }
    try {
        SyncFilesTogether(files);
    } catch (const EError&) {
        for (const auto& list : FItems) {
            if (list->UnsyncedFile() != nullptr)
                list->SyncFailed();
        }
        throw;
    }
    for (const auto& list : FItems)
        list->MarkSynced();
}

bool TDaySummary::Due(TDateTime last, std::chrono::milliseconds interval) const {
    // To the millisecond: a day as a double is off by a few microseconds.
    const int64_t elapsed = std::llround((FClock() - last) * 86400000.0);
    return elapsed < 0 || elapsed >= interval.count();
}

}  // namespace hox
