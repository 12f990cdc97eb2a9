#include "os/file_watch.h"

namespace hox {

// Nothing is watched here: callers look at their files each time.
TFileWatch::TFileWatch() = default;

TFileWatch::~TFileWatch() = default;

int TFileWatch::Watch(const std::string&) {
    return -1;
}

bool TFileWatch::Pending() const {
    return false;
}

void TFileWatch::TakeChanges(const std::function<void(int, std::string_view)>&) {}

void TFileWatch::Forget(int) {}

}  // namespace hox
