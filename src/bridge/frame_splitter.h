// Cuts the boiler's serial byte stream into frames: "{", two kind bytes, a
// length byte, a checksum byte, that many payload bytes, "}". Bytes that begin
// no frame are skipped up to the next "{". Owned by the serial link's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hox::bridge {

class TFrameSplitter {
  public:
    // The longest frame: the five head bytes, 255 payload bytes and "}".
    static constexpr size_t kMaxFrameSize = 5 + 255 + 1;

    // Receives a frame without its braces: the two kind bytes, the length, the
    // checksum and the payload. The view is valid during the call only; the
    // callback must not throw.
    using TOnFrame = std::function<void(std::string_view frame)>;

    // Takes the next bytes of the stream and calls onFrame for every frame
    // they complete, in stream order. A frame may be cut over several calls.
    void Feed(std::string_view bytes, const TOnFrame& onFrame);
    // Forgets a frame begun before, for a new stream (a reopened port).
    void Reset() { FPending.clear(); }

    // Whether bytes of an unfinished frame wait for more.
    bool HasPending() const { return !FPending.empty(); }
    // Gives up the unfinished frame, which got no new byte for longer than a
    // sender pauses inside a frame: its "{" was noise or began a frame cut
    // short. The search resumes at the byte after that "{", so a frame
    // behind it comes through at once; onFrame is called for every frame
    // completed that way, and what stays unfinished is given up the same way.
    void GiveUpPending(const TOnFrame& onFrame);

    // Bytes passed over since construction: noise, the bytes of frames whose
    // "}" is not where their length says, and the "{" of frames given up.
    uint64_t SkippedBytes() const { return FSkipped; }

  private:
    // Empty, or the beginning of one frame: starts with "{" and is shorter
    // than that frame; bytes after a complete frame never stay here.
    std::string FPending;
    uint64_t FSkipped = 0;
};

}  // namespace hox::bridge
