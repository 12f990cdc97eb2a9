/*
 * Keeps the per-month indexes of past day files in line with those files. ListIndexMonths groups
 * the listed day files of earlier days by monitor and month. CheckMonthIndex compares a month's
 * index with the current stamp of each day file. RebuildMonthIndex indexes every day file and
 * writes the month file again. TIndexBuilder's thread repeats a Scan that does the check and the
 * rebuild, then waits for the interval or a Rescan. It publishes its counters through atomics and
 * an optional progress callback.
 */
#include "logging/index_builder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "formats/text.h"
#include "logging/day_file.h"
#include "logging/day_index.h"
#include "os/file.h"
#include "os/stream.h"
#include "os/thread.h"

namespace hox {

namespace {

TDateTime MonthDay(const TIndexMonth& month, int day) {
    return EncodeDate(month.Year, month.Month, day);
}

}  // namespace

std::vector<TIndexMonth> ListIndexMonths(const std::string& programDir, TDateTime today) {
    // The files come ordered by monitor and day, so each month's days are
    // together and ascending.
    std::vector<TIndexMonth> months;
    for (const TDayFileKey& key : ListDayFiles(programDir)) {
        // Today's and later days are left out, since their files may still grow. With today at
        // 45000.6, only days below 45000 count.
        if (static_cast<TDateTime>(key.Day) >= std::floor(today)) {
            continue;
        }
        const TCalendarDate d = DecodeDate(static_cast<TDateTime>(key.Day));
        // A new entry starts whenever monitor, year or month differs from the last one. This
        // relies on the listing order; unordered keys would split one month into several entries.
        if (months.empty() || months.back().MIndex != key.MIndex || months.back().Year != d.Year ||
            months.back().Month != d.Month) {
            months.push_back({key.MIndex, d.Year, d.Month, {}});
        }
        months.back().Days.push_back(d.Day);
    }
    return months;
}

TIndexState CheckMonthIndex(const std::string& programDir, const TIndexMonth& month) {
    const std::string path = MonthIndexName(programDir, month.MIndex, MonthDay(month, 1));
    if (!FileExists(path)) {
        return TIndexState::Missing;
    }
    TMonthIndex index;
    if (!index.Open(path, month.MIndex, month.Year, month.Month)) {
        return TIndexState::Damaged;
    }
    // All 31 slots are checked. An entry for a day that has no file means that file was removed,
    // so the index is Stale. A day that has a file needs an entry with an equal stamp.
    for (int d = 1; d <= 31; ++d) {
        const TDayIndex* entry = index.Day(d);
        if (!std::binary_search(month.Days.begin(), month.Days.end(), d)) {
            if (entry != nullptr) {
                return TIndexState::Stale;
            }
            continue;
        }
        const std::optional<TFileStamp> stamp =
            FileStampOf(DayFileName(programDir, month.MIndex, MonthDay(month, d)));
        if (entry == nullptr || !stamp || *stamp != entry->Stamp) {
            return TIndexState::Stale;
        }
    }
    return TIndexState::Valid;
}

void RebuildMonthIndex(const std::string& programDir, const TIndexMonth& month) {
    // Slot d-1 holds day d; days without a file stay empty.
    std::vector<std::optional<TDayIndex>> days(31);
    for (int d : month.Days) {
        days[static_cast<size_t>(d - 1)] =
            BuildDayIndex(DayFileName(programDir, month.MIndex, MonthDay(month, d)));
    }
    WriteMonthIndex(MonthIndexName(programDir, month.MIndex, MonthDay(month, 1)), month.MIndex,
                    month.Year, month.Month, days);
}

TIndexBuilder::TIndexBuilder(std::string programDir, TLog log, std::chrono::milliseconds interval,
                             TClock clock)
    : FProgramDir(std::move(programDir)),
      FLog(std::move(log)),
      FInterval(interval),
      FClock(clock ? std::move(clock) : TClock(Now)) {}

TIndexBuilder::~TIndexBuilder() {
    // Only a started builder has a thread to stop.
    if (FThread.joinable()) {
        // Woken by hand rather than through the stop token: see TStopSleep.
        FThread.request_stop();
        { std::lock_guard lock(FMu); }
        FWake.notify_all();
        FThread.join();
    }
}

void TIndexBuilder::Start() {
    FThread = StartNamedThread("day indexes", [this](std::stop_token stop) { Execute(stop); });
}

void TIndexBuilder::Rescan() {
    std::lock_guard lock(FMu);
    FRescan = true;
    FWake.notify_all();
}

void TIndexBuilder::Execute(std::stop_token stop) {
    LowerCurrentThreadPriority();
    while (!stop.stop_requested()) {
        try {
            Scan(stop);
        } catch (const std::exception& e) {
            if (FLog) {
                FLog(std::string("day indexes: scan failed: ") + e.what());
            }
        }
        // A scan that threw still counts as finished.
        ++FScans;
        std::unique_lock lock(FMu);
        // A Rescan made during a scan leaves FRescan set, so the wait returns at once. Clearing
        // the flag afterwards then gives exactly one extra scan.
        FWake.wait_for(lock, FInterval, [&] { return FRescan || stop.stop_requested(); });
        FRescan = false;
    }
}

void TIndexBuilder::Scan(const std::stop_token& stop) {
    std::vector<TIndexMonth> work;
    for (TIndexMonth& month : ListIndexMonths(FProgramDir, FClock())) {
        // Every month is checked before any is built, so Total is known from the start.
        if (CheckMonthIndex(FProgramDir, month) != TIndexState::Valid) {
            work.push_back(std::move(month));
        }
    }
    FDone = 0;
    FTotal = work.size();
    if (FOnProgress) {
        FOnProgress(0, work.size());
    }
    if (work.empty()) {
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    if (FLog) {
        FLog("day indexes: building " + std::to_string(work.size()) +
             " month indexes in the background");
    }
    uint64_t failed = 0;
    for (const TIndexMonth& month : work) {
        // Stop is checked only between months; a month already started is finished first.
        if (stop.stop_requested()) {
            if (FLog) {
                FLog("day indexes: stopped after " + std::to_string(FDone) + " of " +
                     std::to_string(work.size()) + "; the rest is built at the next start");
            }
            return;
        }
        try {
            RebuildMonthIndex(FProgramDir, month);
        } catch (const std::exception& e) {
            // Until it can be written, the month is read raw.
            if (failed++ == 0 && FLog) {
                FLog(std::string("day indexes: ") + e.what());
            }
        }
        ++FDone;
        if (FOnProgress) {
            FOnProgress(FDone, work.size());
        }
    }
    if (FLog) {
        FLog("day indexes: " + std::to_string(work.size() - failed) + " of " +
             std::to_string(work.size()) + " month indexes built in " +
             SecondsText(std::chrono::steady_clock::now() - started));
    }
}

}  // namespace hox
