#include "webserver/page_cache.h"

#include <chrono>

namespace hox {

namespace {

// File systems stamp writes with a coarse clock (ext4: a kernel tick; FAT: two
// seconds): a page written within this is read anew until its stamp is safely
// in the past.
constexpr std::chrono::seconds kSettleTime{2};

}  // namespace

TPageCache::TPageCache(size_t maxPageBytes, size_t maxTotalBytes)
    : FMaxPageBytes(maxPageBytes), FMaxTotalBytes(maxTotalBytes) {}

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
        FTotalBytes -= it->second.Text->size();
        FEntries.erase(it);
    }
    if (stamp.Size < 0 || static_cast<size_t>(stamp.Size) > FMaxPageBytes ||
        text->size() > FMaxTotalBytes ||
        std::chrono::system_clock::now() - stamp.Modified < kSettleTime) {
        return;
    }
    // The pages of a dashboard fit many times over; only a client walking
    // through many files fills it, and then which pages go matters little.
    while (FTotalBytes + text->size() > FMaxTotalBytes) {
        FTotalBytes -= FEntries.begin()->second.Text->size();
        FEntries.erase(FEntries.begin());
    }
    FTotalBytes += text->size();
    FEntries.emplace(fileName, TEntry{stamp, std::move(text)});
}

}  // namespace hox
