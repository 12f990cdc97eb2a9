#include "webserver/page_cache.h"

#include <chrono>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace hox {

namespace {

// File systems stamp writes with a coarse clock (ext4: a kernel tick; FAT: two
// seconds): a page written within this is read anew until its stamp is safely
// in the past.
constexpr std::chrono::seconds kSettleTime{2};

// The directory part of a file name, with its separator.
std::string DirectoryOf(const std::string& fileName) {
    return fileName.substr(0, fileName.find_last_of('/') + 1);
}

std::string_view NameOf(const std::string& fileName) {
    return std::string_view(fileName).substr(fileName.find_last_of('/') + 1);
}

// A link can be pointed at another file without a change in its directory.
bool IsLink(const std::string& fileName) {
    std::error_code ec;
    return std::filesystem::is_symlink(fileName, ec) || ec;
}

}  // namespace

TPageCache::TPageCache(size_t maxPageBytes, size_t maxTotalBytes)
    : FMaxPageBytes(maxPageBytes), FMaxTotalBytes(maxTotalBytes) {}

std::optional<TPageCache::TLook> TPageCache::Look(const std::string& fileName) {
    std::string dir;
    int watch;
    uint64_t changes;
    {
        // Asked before the lock, so that the I/O threads do not queue behind
        // a system call; changes another thread has taken meanwhile are
        // dropped by the time it lets go of the lock.
        const bool pending = FWatch.Pending();
        std::lock_guard lock(FMutex);
        if (pending) {
            TakeChanges();
        }
        if (auto it = FEntries.find(fileName); it != FEntries.end() && it->second.Watch >= 0) {
            return TLook{it->second.Stamp, it->second.Text, it->second.Filled};
        }
        // Started before the look at the file, so that a change after that
        // look is reported.
        dir = DirectoryOf(fileName);
        watch = FWatch.Watch(dir);
        changes = FChanges;
    }
    const std::optional<TFileStamp> stamp = FileStampOf(fileName);
    if (!stamp) {
        return std::nullopt;
    }
    const bool pending = FWatch.Pending();
    std::lock_guard lock(FMutex);
    if (pending) {
        TakeChanges();
    }
    auto it = FEntries.find(fileName);
    if (it == FEntries.end() || !(it->second.Stamp == *stamp)) {
        return TLook{*stamp, nullptr, nullptr};
    }
    // Any change at all since the watch was asked for leaves the page to the
    // next look: it may have come between the look and now.
    if (watch >= 0 && FChanges == changes && FWatch.Watch(dir) == watch && !IsLink(fileName)) {
        it->second.Watch = watch;
    }
    return TLook{*stamp, it->second.Text, it->second.Filled};
}

std::shared_ptr<const std::string> TPageCache::Find(const std::string& fileName,
                                                    const TFileStamp& stamp) const {
    std::lock_guard lock(FMutex);
    auto it = FEntries.find(fileName);
    if (it == FEntries.end() || !(it->second.Stamp == stamp)) {
        return nullptr;
    }
    return it->second.Text;
}

bool TPageCache::Holds(const std::string& fileName) const {
    std::lock_guard lock(FMutex);
    return FEntries.contains(fileName);
}

void TPageCache::Keep(const std::string& fileName, const TFileStamp& stamp,
                      std::shared_ptr<const std::string> text) {
    std::lock_guard lock(FMutex);
    if (auto it = FEntries.find(fileName); it != FEntries.end()) {
        Drop(it);
    }
    if (stamp.Size < 0 || static_cast<size_t>(stamp.Size) > FMaxPageBytes ||
        text->size() > FMaxTotalBytes ||
        std::chrono::system_clock::now() - stamp.Modified < kSettleTime) {
        return;
    }
    // The pages of a dashboard fit many times over; only a client walking
    // through many files fills it, and then which pages go matters little.
    while (FTotalBytes + text->size() > FMaxTotalBytes) {
        Drop(FEntries.begin());
    }
    FTotalBytes += text->size();
    FEntries.emplace(fileName, TEntry{stamp, std::move(text), nullptr});
}

void TPageCache::KeepFilled(const std::string& fileName, const TFileStamp& stamp,
                            std::shared_ptr<const TFilled> filled) {
    std::lock_guard lock(FMutex);
    auto it = FEntries.find(fileName);
    if (it == FEntries.end() || !(it->second.Stamp == stamp)) {
        return;
    }
    TEntry& entry = it->second;
    const size_t before = entry.Filled ? entry.Filled->Text.size() : 0;
    if (FTotalBytes - before + filled->Text.size() > FMaxTotalBytes) {
        return;
    }
    FTotalBytes = FTotalBytes - before + filled->Text.size();
    entry.Filled = std::move(filled);
}

// Events are few (pages change when their owner edits them), so each is
// matched against every page kept.
void TPageCache::TakeChanges() {
    FWatch.TakeChanges([this](int watch, std::string_view name) {
        ++FChanges;
        for (auto it = FEntries.begin(); it != FEntries.end();) {
            const TEntry& entry = it->second;
            const bool hit =
                entry.Watch >= 0 && (watch < 0 || (entry.Watch == watch &&
                                                   (name.empty() || NameOf(it->first) == name)));
            if (hit) {
                FTotalBytes -= Bytes(entry);
                it = FEntries.erase(it);
            } else {
                ++it;
            }
        }
    });
}

size_t TPageCache::Bytes(const TEntry& entry) {
    return entry.Text->size() + (entry.Filled ? entry.Filled->Text.size() : 0);
}

void TPageCache::Drop(std::unordered_map<std::string, TEntry>::iterator it) {
    FTotalBytes -= Bytes(it->second);
    FEntries.erase(it);
}

}  // namespace hox
