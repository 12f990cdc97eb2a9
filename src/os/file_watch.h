// Watches directories for changes to the files in them, so that a cache of
// small, often read files can trust what it holds without looking at each
// file per request. Linux (inotify); elsewhere nothing can be watched. Not
// for concurrent calls, but for Pending.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace hox {

class TFileWatch {
  public:
    TFileWatch();
    ~TFileWatch();
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

    // The watch of the directory (a path ending in a separator), started now
    // or before: a number that stays the same while the watch lasts. -1 when
    // it is not watched: no watching here, no watch left, or a name other
    // than its canonical one (absolute, no ".", "..", doubled separator or
    // symbolic link: a link can be pointed elsewhere without an event).
    int Watch(const std::string& dir);

    // Whether changes wait to be taken: one system call that, unlike the
    // others, may run beside any call on other threads.
    bool Pending() const;

    // Calls changed(watch, name) for every change that happened since the
    // last call and up to now, in order: a file of the watched directory
    // written, its attributes changed, created, removed or renamed (name is
    // its name); the directory itself gone, moved or changed (name is empty,
    // and that watch has ended); or anything at all, when changes were lost
    // (watch -1).
    void TakeChanges(const std::function<void(int watch, std::string_view name)>& changed);

  private:
    void Forget(int watch);

    int FDescriptor = -1;                 // the inotify instance; -1 when there is none
    std::map<std::string, int> FWatches;  // directory (as given to Watch) -> watch
};

}  // namespace hox
