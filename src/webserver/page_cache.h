// The text pages of "www" as read, decoded and with their line breaks
// normalised, before their placeholders are filled: a page asked for again
// costs one look at its file instead of opening, reading and decoding it.
// Bounded in the size of a page kept and in all it holds. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/file.h"

namespace hox {

class TPageCache {
  public:
    // Pages up to maxPageBytes (as stored in their file) are kept, together
    // at most maxTotalBytes of text.
    TPageCache(size_t maxPageBytes, size_t maxTotalBytes);

    // The text kept for the file when it was read at this stamp; null when
    // there is none.
    std::shared_ptr<const std::string> Find(const std::string& fileName,
                                            const TFileStamp& stamp) const;
    // Whether a text is kept for the file, at whatever stamp: a guess made
    // without the file system, for where to run a request for it.
    bool Holds(const std::string& fileName) const;
    // Keeps the text of the file read at this stamp, when it is small enough
    // and was written long enough ago that a later change shows in its stamp
    // (a file written twice in one tick of the file system's clock keeps its
    // stamp). Makes room by dropping other pages. Any text kept for the file
    // at another stamp goes, also when this one is not kept.
    void Keep(const std::string& fileName, const TFileStamp& stamp,
              std::shared_ptr<const std::string> text);

  private:
    struct TEntry {
        TFileStamp Stamp;
        std::shared_ptr<const std::string> Text;
    };

    const size_t FMaxPageBytes;
    const size_t FMaxTotalBytes;
    mutable std::mutex FMutex;
    std::unordered_map<std::string, TEntry> FEntries;  // guarded by FMutex
    size_t FTotalBytes = 0;  // the sum of the entries' text sizes; guarded by FMutex
};

}  // namespace hox
