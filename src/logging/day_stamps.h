// The stamps of the day files, kept between history answers and graphs and
// trusted while a watch of their directory reports no change to a file: a
// long range then costs no look at each of its thousands of files. Where
// nothing can be watched (Windows, a directory named through a link), each
// stamp is looked up anew. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "logging/day_file.h"
#include "os/file.h"
#include "os/file_watch.h"

namespace hox {

class TDayStamps {
  public:
    // The stamps of the day files under the program directory base. The
    // process keeps those of one directory, the last asked for (a service
    // has one); the caller's reference keeps them while it uses them.
    static std::shared_ptr<TDayStamps> Of(const std::string& base);

    explicit TDayStamps(const std::string& base) : FDirectory(DayFileDirectory(base)) {}

    // Takes the changes to the files reported so far, so that every stamp
    // given afterwards is no older than now. One system call when nothing
    // changed.
    void Refresh();

    // The stamp of monitor mIndex's day file for day (a day number), as
    // files (the caller's, held open on the day files' directory) gives it:
    // nothing when there is no such file.
    std::optional<TFileStamp> StampOf(const TDirectory& files, int32_t mIndex, int64_t day);

    // The most stamps kept; more clear them all.
    static constexpr size_t kMaxStamps = size_t{1} << 18;

  private:
    static uint64_t Key(int32_t mIndex, int64_t day) {
        return uint64_t{static_cast<uint32_t>(mIndex)} << 32 | static_cast<uint32_t>(day);
    }

    const std::string FDirectory;  // of the day files
    std::mutex FMutex;             // guards the members below
    TFileWatch FWatch;
    int FWatched = -1;  // the watch of FDirectory; -1: none, and nothing is kept
    // Moves on with every change taken, so that a stamp looked up before a
    // change was taken is not kept after it.
    uint64_t FEpoch = 0;
    std::unordered_map<uint64_t, std::optional<TFileStamp>> FStamps;
};

}  // namespace hox
