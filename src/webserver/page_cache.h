// The text pages of "www" as read, decoded and with their line breaks
// normalised, before their placeholders are filled: a page asked for again
// costs no look at its file while its directory's watch reports no change
// (Linux), else one. Bounded in the size of a page kept and in all it holds.
// Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "os/file.h"
#include "os/file_watch.h"

namespace hox {

class TPageCache {
  public:
    // Pages up to maxPageBytes (as stored in their file) are kept, together
    // at most maxTotalBytes of text.
    TPageCache(size_t maxPageBytes, size_t maxTotalBytes);

    // A page with its placeholders filled from the monitors at Version (see
    // TMonitorList::Version), with the entity tag of its text.
    struct TFilled {
        uint64_t Version = 0;
        std::string Text;
        std::string ETag;
    };
    struct TLook {
        TFileStamp Stamp;
        std::shared_ptr<const std::string> Text;  // null when none is kept at Stamp
        std::shared_ptr<const TFilled> Filled;    // the last kept for Text, or null
    };
    // The stamp of the page's file and the text kept for it. A page kept and
    // since found unchanged is taken on the word of its directory's watch;
    // any other costs a look at the file. Nothing when there is no such file.
    std::optional<TLook> Look(const std::string& fileName);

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
    // Keeps the page filled, in place of the one kept before, while the text
    // at this stamp is kept and the total has room.
    void KeepFilled(const std::string& fileName, const TFileStamp& stamp,
                    std::shared_ptr<const TFilled> filled);

  private:
    struct TEntry {
        TFileStamp Stamp;
        std::shared_ptr<const std::string> Text;
        std::shared_ptr<const TFilled> Filled;  // null until a request fills it
        // The watch of the file's directory once a look at the file found
        // it at Stamp with no change reported since the watch began; from
        // then on every change of the file is reported, and drops the entry.
        // -1 until then.
        int Watch = -1;
    };

    // Drops the pages that the watch reports changed; FMutex held.
    void TakeChanges();
    void Drop(std::unordered_map<std::string, TEntry>::iterator it);
    static size_t Bytes(const TEntry& entry);

    const size_t FMaxPageBytes;
    const size_t FMaxTotalBytes;
    mutable std::mutex FMutex;
    std::unordered_map<std::string, TEntry> FEntries;  // guarded by FMutex
    size_t FTotalBytes =
        0;              // the sum of the entries' text sizes, filled ones too; guarded by FMutex
    TFileWatch FWatch;  // guarded by FMutex, but for Pending
    uint64_t FChanges = 0;  // changes the watch has reported; guarded by FMutex
};

}  // namespace hox
