// The frame splitter on streams as a serial line delivers them: frames cut at
// any byte, noise between them, payload bytes of every value.
#include "bridge/frame_splitter.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace hox::bridge {
namespace {

using namespace std::string_literals;

std::vector<std::string> Split(const std::vector<std::string>& chunks, TFrameSplitter& splitter) {
    std::vector<std::string> frames;
    for (const std::string& chunk : chunks) {
        splitter.Feed(chunk, [&](std::string_view f) { frames.emplace_back(f); });
    }
    return frames;
}

std::vector<std::string> Split(const std::vector<std::string>& chunks) {
    TFrameSplitter splitter;
    return Split(chunks, splitter);
}

// A value frame for monitor 12 = 65.5 and a byte pattern that holds the frame
// marks and bytes at and above 128 inside its payload.
const std::string kValueFrame = "{MD\x0A\xAA\x08\x00\x0C\x02\x8F\x08\x7B\x7D\xFF\x80}"s;
const std::string kCancel = "{ME\0\0}"s;

TEST(FrameSplitterTest, StreamsAsTheyArrive) {
    const std::string message =
        "{IM\x03\x00"
        "ab\xE4}"s;
    struct TCase {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> frames;
        uint64_t skipped;
    };
    const TCase cases[] = {
        {"one frame", {kValueFrame}, {kValueFrame.substr(1, kValueFrame.size() - 2)}, 0},
        {"empty payload", {kCancel}, {"ME\0\0"s}, 0},
        {"two frames in one read",
         {kValueFrame + message},
         {kValueFrame.substr(1, kValueFrame.size() - 2), message.substr(1, message.size() - 2)},
         0},
        {"noise before, between and after, with bytes >= 128",
         {"\xFF\x80\x00xyz"s + kCancel + "}}\xC3\xA4"s + message + "\x08\x08"s},
         {"ME\0\0"s, message.substr(1, message.size() - 2)},
         6 + 4 + 2},
        {"head cut after the length byte",
         {"{ME\x02",
          "\x05"
          "ab}"},
         {"ME\x02\x05"
          "ab"},
         0},
        {"only the closing brace late",
         {"{ME\x02\x05"
          "ab",
          "}"},
         {"ME\x02\x05"
          "ab"},
         0},
        // The "}" is not where the length says: dropped; the "{" inside is a
        // real frame and survives.
        {"frame longer than its length",
         {"{MD\x01\x00"
          "xx"s +
          kCancel},
         {"ME\0\0"s},
         5 + 2},
        // A "{" in noise promises 200 payload bytes; the frames after it come
        // out once that many bytes have shown it to be no frame.
        {"false start with a long length",
         {"{XX\xC8\x00"s + kCancel + std::string(200, 'n'), kCancel},
         {"ME\0\0"s, "ME\0\0"s},
         5 + 200},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameSplitter splitter;
        EXPECT_EQ(Split(c.chunks, splitter), c.frames);
        EXPECT_EQ(splitter.SkippedBytes(), c.skipped);
    }
}

// Whatever two reads a frame is cut into, it comes out whole, once.
TEST(FrameSplitterTest, EveryCutPoint) {
    const std::string stream = "\x7F\x8F" + kValueFrame + "\x80" + kCancel;
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        EXPECT_EQ(
            Split({stream.substr(0, cut), stream.substr(cut)}),
            (std::vector<std::string>{kValueFrame.substr(1, kValueFrame.size() - 2), "ME\0\0"s}));
    }
    std::vector<std::string> bytes;
    for (char c : stream) {
        bytes.emplace_back(1, c);
    }
    EXPECT_EQ(Split(bytes).size(), 2u);
}

TEST(FrameSplitterTest, LongestFrameAndReset) {
    std::string payload;
    for (int i = 0; i < 255; ++i) {
        payload += static_cast<char>(255 - i);
    }
    const std::string longest = "{MD\xFF\x00"s + payload + "}";
    ASSERT_EQ(longest.size(), TFrameSplitter::kMaxFrameSize);
    EXPECT_EQ(Split({longest}), std::vector<std::string>{longest.substr(1, 259)});

    // A frame begun on a port that was then reopened is forgotten: its rest
    // from the new stream does not complete it.
    TFrameSplitter splitter;
    EXPECT_TRUE(Split({"{ME\0"s}, splitter).empty());
    splitter.Reset();
    EXPECT_EQ(Split({"\0}"s + kCancel}, splitter), std::vector<std::string>{"ME\0\0"s});
    EXPECT_EQ(splitter.SkippedBytes(), 2u);
}

// A frame begun that gets no further byte is given up, and the search goes
// on behind its "{": a real frame behind a false start, noise or a cut
// frame comes through then, not once the false start's length has arrived.
TEST(FrameSplitterTest, GivingUpAnUnfinishedFrame) {
    const std::string inner = kValueFrame.substr(1, kValueFrame.size() - 2);
    struct TCase {
        const char* name;
        std::string before;              // fed, then the frame is given up
        std::vector<std::string> at;     // frames the giving up completes
        std::vector<std::string> after;  // frames of kValueFrame fed afterwards
        uint64_t skipped;
    };
    const std::vector<TCase> cases = {
        {"false start before a frame", "{M" + kValueFrame, {inner}, {inner}, 2},
        {"two false starts", "{{M" + kValueFrame, {inner}, {inner}, 3},
        {"frame cut short", kValueFrame.substr(0, 7), {}, {inner}, 7},
        {"noise with a brace", "ab{", {}, {inner}, 3},
        {"nothing pending", kValueFrame, {}, {inner}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameSplitter splitter;
        std::vector<std::string> frames;
        const auto collect = [&](std::string_view f) { frames.emplace_back(f); };
        splitter.Feed(c.before, collect);
        const size_t fedFrames = frames.size();
        splitter.GiveUpPending(collect);
        EXPECT_EQ(std::vector<std::string>(frames.begin() + static_cast<std::ptrdiff_t>(fedFrames),
                                           frames.end()),
                  c.at);
        EXPECT_FALSE(splitter.HasPending());
        frames.clear();
        splitter.Feed(kValueFrame, collect);
        EXPECT_EQ(frames, c.after);
        EXPECT_EQ(splitter.SkippedBytes(), c.skipped);
    }
}

}  // namespace
}  // namespace hox::bridge
