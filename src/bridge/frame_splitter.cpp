#include "bridge/frame_splitter.h"

namespace hox::bridge {

namespace {

constexpr char kFrameStart = '{';
constexpr char kFrameEnd = '}';
constexpr size_t kHeadSize = 5;  // "{", two kind bytes, length, checksum

}  // namespace

void TFrameSplitter::Feed(std::string_view bytes, const TOnFrame& onFrame) {
    FPending.append(bytes);
    const std::string_view stream = FPending;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t start = stream.find(kFrameStart, pos);
        if (start == std::string_view::npos) {
            FSkipped += stream.size() - pos;
            pos = stream.size();
            break;
        }
        FSkipped += start - pos;
        pos = start;
        if (stream.size() - pos < kHeadSize) {
            break;
        }
        const size_t length = static_cast<uint8_t>(stream[pos + 3]);
        const size_t size = kHeadSize + length + 1;
        if (stream.size() - pos < size) {
            break;
        }
        if (stream[pos + size - 1] == kFrameEnd) {
            onFrame(stream.substr(pos + 1, size - 2));
            pos += size;
        } else {
            // Not a frame after all: a real one may begin inside these bytes.
            ++FSkipped;
            ++pos;
        }
    }
    FPending.erase(0, pos);
}

void TFrameSplitter::GiveUpPending(const TOnFrame& onFrame) {
    // Each round drops one "{" and rescans what is left: at most one round
    // per pending byte, and fewer than kMaxFrameSize bytes are pending.
    while (!FPending.empty()) {
        FPending.erase(0, 1);
        ++FSkipped;
        Feed({}, onFrame);
    }
}

}  // namespace hox::bridge
