/*
 * Caches the stamps of a directory's day files and forgets a stamp once a watch on the directory
 * reports that file changed. Of shares one instance, the one for the directory asked for last.
 * Refresh starts the watch on its first call and takes pending changes on later ones. StampOf
 * looks a stamp up outside the lock and keeps it only while the directory is watched and no
 * Refresh ran in between, which FEpoch tells.
 */
#include "logging/day_stamps.h"

namespace hox {

std::shared_ptr<TDayStamps> TDayStamps::Of(const std::string& base) {
    static std::mutex lock;
    static std::shared_ptr<TDayStamps> last;
    const std::string directory = DayFileDirectory(base);
    std::lock_guard guard(lock);
    // Asking for another directory replaces the shared instance; callers still holding the old one
    // keep using it.
    if (!last || last->FDirectory != directory) {
        last = std::make_shared<TDayStamps>(base);
    }
    return last;
}

void TDayStamps::Refresh() {
    std::lock_guard guard(FMutex);
    if (FWatched < 0) {
        // Watched before any stamp is kept: a change after its stamp was
        // looked up is then always reported.
        FWatched = FWatch.Watch(FDirectory);
        FStamps.clear();
        ++FEpoch;
        return;
    }
    if (!FWatch.Pending()) {
        return;
    }
    ++FEpoch;
    FWatch.TakeChanges([this](int watch, std::string_view name) {
        int32_t mindex = 0;
        TDateTime day = 0;
        if (watch != FWatched || name.empty()) {
            // Changes were lost, or the directory itself went or moved.
            FStamps.clear();
            FWatched = -1;
        } else if (ParseDayFileName(name, mindex, day)) {
            FStamps.erase(Key(mindex, static_cast<int64_t>(day)));
        }
    });
}

std::optional<TFileStamp> TDayStamps::StampOf(const TDirectory& files, int32_t mIndex,
                                              int64_t day) {
    const uint64_t key = Key(mIndex, day);
    uint64_t epoch = 0;
    {
        std::lock_guard guard(FMutex);
        if (auto it = FStamps.find(key); it != FStamps.end()) {
            return it->second;
        }
        epoch = FEpoch;
    }
    std::optional<TFileStamp> stamp =
        files.StampOf(DayFileBaseName(mIndex, static_cast<TDateTime>(day)));
    std::lock_guard guard(FMutex);
    if (FWatched >= 0 && FEpoch == epoch) {
        // At kMaxStamps the whole cache is dropped rather than one stamp being chosen to go.
        if (FStamps.size() >= kMaxStamps) {
            FStamps.clear();
        }
        FStamps.emplace(key, stamp);
    }
    return stamp;
}

}  // namespace hox
