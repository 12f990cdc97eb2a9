// Fuzz target for the bridge's frame splitter: every frame it emits is a
// whole frame (its length byte says its size, braces around it) taken from
// the stream in order; the stream's bytes are all accounted for as frames or
// skipped bytes once the unfinished rest is given up; and the frames do not
// depend on how the stream was cut into reads. The input's last byte chooses
// the read sizes, the bytes before it are the stream.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/frame_splitter.h"
#include "fuzz/fuzz_check.h"

namespace {

using hox::bridge::TFrameSplitter;

struct TSplit {
    std::vector<std::string> Frames;       // before the rest is given up
    std::vector<std::string> GivenUpRest;  // frames found while giving up
    uint64_t Skipped = 0;
};

TSplit Split(std::string_view stream, uint8_t cut) {
    TSplit split;
    TFrameSplitter splitter;
    const auto collect = [](std::vector<std::string>& into) {
        return [&into](std::string_view frame) { into.emplace_back(frame); };
    };
    if (cut == 0) {
        splitter.Feed(stream, collect(split.Frames));
    } else {
        // Reads of 1 to 16 bytes in a pattern the cut byte chooses.
        uint32_t state = cut;
        for (size_t pos = 0; pos < stream.size();) {
            state = state * 1103515245u + 12345u;
            const size_t length = std::min<size_t>(1 + (state >> 16) % 16, stream.size() - pos);
            splitter.Feed(stream.substr(pos, length), collect(split.Frames));
            pos += length;
        }
    }
    splitter.GiveUpPending(collect(split.GivenUpRest));
    HOX_REQUIRE(!splitter.HasPending());
    split.Skipped = splitter.SkippedBytes();
    return split;
}

void CheckFrames(std::string_view stream, const TSplit& split) {
    uint64_t framed = 0;
    size_t pos = 0;
    for (const auto* frames : {&split.Frames, &split.GivenUpRest}) {
        for (const std::string& frame : *frames) {
            HOX_REQUIRE(frame.size() >= 4);
            HOX_REQUIRE(frame.size() == 4 + static_cast<uint8_t>(frame[2]));
            HOX_REQUIRE(frame.size() + 2 <= TFrameSplitter::kMaxFrameSize);
            const size_t at = stream.find("{" + frame + "}", pos);
            HOX_REQUIRE(at != std::string_view::npos);
            pos = at + frame.size() + 2;
            framed += frame.size() + 2;
        }
    }
    HOX_REQUIRE(framed + split.Skipped == stream.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view stream = hox::fuzz::AsText(data, size - 1);
    const uint8_t cut = data[size - 1];
    const TSplit whole = Split(stream, 0);
    CheckFrames(stream, whole);
    if (cut != 0) {
        const TSplit pieces = Split(stream, cut);
        CheckFrames(stream, pieces);
        HOX_REQUIRE(pieces.Frames == whole.Frames);
        HOX_REQUIRE(pieces.GivenUpRest == whole.GivenUpRest);
        HOX_REQUIRE(pieces.Skipped == whole.Skipped);
    }
    return 0;
}
