#include "platform/file_watch.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace hox {

namespace {

// What can change a file's bytes, its stamp or which file a name means.
constexpr uint32_t kFileEvents =
    IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// The directory itself; it is then no longer watched where it was.
constexpr uint32_t kDirectoryEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// Whether the directory's path holds no symbolic link: its canonical form is
// its plain absolute form.
bool LinkFree(const std::string& dir) {
    std::error_code ec;
    std::filesystem::path plain = std::filesystem::absolute(dir, ec).lexically_normal();
    if (ec) {
        return false;
    }
    if (!plain.has_filename()) {
        plain = plain.parent_path();  // the separator at the end
    }
    const std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
    return !ec && canonical == plain;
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
    if (!LinkFree(dir)) {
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
