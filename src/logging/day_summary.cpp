// The daily summary: one list per monitor for the current day, restored from
// and written to the day files under the program directory.
#include <exception>

#include "logging/log_thread.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace hox {

TMonLogSummery::TMonLogSummery(TClock Clock) : FClock(Clock ? std::move(Clock) : TClock(Now)) {}

TMonLogList* TMonLogSummery::Items(int i) const {
    if (i < 0 || i >= Count())
        throw ERangeError("List index out of bounds (" + std::to_string(i) + ")");
    return FItems[static_cast<size_t>(i)].get();
}

TMonLogList* TMonLogSummery::Add(std::unique_ptr<TMonLogList> list) {
    FItems.push_back(std::move(list));
    return FItems.back().get();
}

TMonLogList* TMonLogSummery::WebLogOfIndex(int32_t value) const {
    for (const auto& list : FItems) {
        if (list->MIndex() == value)
            return list.get();
    }
    return nullptr;
}

std::string TMonLogSummery::DayFileOf(int32_t MIndex) const {
    return DayFileName(FDirectory, MIndex, FDate);
}

void TMonLogSummery::LoadDayFile(TMonLogList& list) {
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

TMonLogList* TMonLogSummery::DayListOfIndex(int32_t MIndex) {
    if (TMonLogList* list = WebLogOfIndex(MIndex))
        return list;
    auto list = std::make_unique<TMonLogList>(FClock);
    list->SetDate(FDate);
    list->SetMIndex(MIndex);
    LoadDayFile(*list);
    return Add(std::move(list));
}

void TMonLogSummery::AddMonitorValues(const TMonitorList& MonitorList) {
    for (int i = 0; i < MonitorList.Count(); ++i) {
        const TMonitor* monitor = MonitorList.Items(i);
        DayListOfIndex(monitor->MIndex())
            ->AddLogEntry(monitor->MIndex(), monitor->Wert() * monitor->Faktor());
    }
}

void TMonLogSummery::LoadFromDirectory(const std::string& Directory) {
    if (!Directory.empty())
        FDirectory = Directory;
    if (!ForceDirectories(FDirectory))
        return;
    for (const auto& list : FItems)
        LoadDayFile(*list);
}

void TMonLogSummery::SaveToDirectory(const std::string& Directory) {
    if (!Directory.empty())
        FDirectory = Directory;
    if (!ForceDirectories(FDirectory))
        return;
    std::exception_ptr first;
    for (const auto& list : FItems) {
        try {
            list->SaveChanges(DayFileOf(list->MIndex()));
        } catch (const EError&) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

}  // namespace hox
