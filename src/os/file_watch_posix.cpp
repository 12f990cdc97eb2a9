#include "os/file_watch.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace hox {

namespace {

// What can change a file's bytes, its stamp or which file a name means.
constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The directory itself; it is then no longer watched where it was.
constexpr uint32_t kDirectoryEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// Directories watched at most; beyond them callers look at their files.
constexpr size_t kMaxWatches = 256;

// Whether the directory is named in its one canonical form: absolute, without
// ".", "..", doubled separators or a symbolic link on its path. Any other name
// is refused: there are endless others for one directory, and a link can be
// pointed elsewhere without an event.
bool Canonical(const std::string& dir) {
    std::string_view plain(dir);
    if (plain.size() > 1 && plain.back() == '/') {
        plain.remove_suffix(1);
    }
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
    return !ec && canonical.native() == plain;
}

}  // namespace

TFileWatch::TFileWatch() : FDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

TFileWatch::~TFileWatch() {
    if (FDescriptor >= 0) {
        close(FDescriptor);
    }
}

int TFileWatch::Watch(const std::string& dir) {
    if (FDescriptor < 0) {
        return -1;
    }
    if (auto it = FWatches.find(dir); it != FWatches.end()) {
        return it->second;
    }
    if (FWatches.size() >= kMaxWatches || !Canonical(dir)) {
        return -1;
    }
    const int watch = inotify_add_watch(FDescriptor, dir.c_str(),
                                        kFileEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    if (watch < 0) {
        return -1;
    }
    FWatches[dir] = watch;
    return watch;
}

bool TFileWatch::Pending() const {
    int bytes = 0;
    return FDescriptor >= 0 && ioctl(FDescriptor, FIONREAD, &bytes) == 0 && bytes > 0;
}

void TFileWatch::TakeChanges(const std::function<void(int, std::string_view)>& changed) {
    if (FDescriptor < 0) {
        return;
    }
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(FDescriptor, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;  // EAGAIN: nothing more has happened
        }
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                changed(-1, {});
            } else if (event.mask & kDirectoryEvents) {
                Forget(event.wd);
                changed(event.wd, {});
            } else {
                changed(event.wd, event.len > 0 ? std::string_view(name) : std::string_view());
            }
        }
    }
}

// A moved directory stays watched where it went; its watch is ended, and the
// next Watch of its old path starts a new one. Paths that name one directory
// share its watch.
void TFileWatch::Forget(int watch) {
    bool known = false;
    for (auto it = FWatches.begin(); it != FWatches.end();) {
        if (it->second == watch) {
            known = true;
            it = FWatches.erase(it);
        } else {
            ++it;
        }
    }
    if (known) {
        inotify_rm_watch(FDescriptor, watch);
    }
}

}  // namespace hox
