// Boiler frames: subscribe and cancel commands, value and message frames.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/boiler_frames.h"
#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"

namespace hox::bridge {
namespace {

// Each code is cast to char, so codes above 127 keep their low eight bits as raw bytes.
std::string Bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) {
        s += static_cast<char>(c);
    }
    return s;
}

// A list with monitors 0, 12 and 200, all at Wert 1.
class FrameTest : public ::testing::Test {
  protected:
    // All three monitors start at 1, so a value still at 1 after a frame shows that the frame did
    // not touch that monitor.
    FrameTest() {
        for (int index : {0, 12, 200}) {
            TMonitor* m = FMonitors.Add(std::make_unique<TMonitor>());
            m->SetMIndex(index);
            m->SetValue(1);
        }
    }
    double Value(int index) const { return FMonitors.MonitorByIndex(index)->Value(); }
    // An empty receiver, so message frames applied through this helper go nowhere.
    void Apply(std::string_view frame) { ApplyFrame(FMonitors, frame, {}); }

    TMonitorList FMonitors;
};

TEST_F(FrameTest, SubscribeCommandWithoutSubscriptions) {
    // The layout is "{MC", a length byte, a checksum byte, the byte 10, the entries and "}". With
    // no entries the length is 1 and the checksum 10.
    EXPECT_EQ(SubscriptionOrder(FMonitors), "{MC" + Bytes({1, 10, 10}) + "}");
}

TEST_F(FrameTest, SubscribeCommandListsSubscribedMonitorsInOrder) {
    TMonitorList list;
    for (int index : {12, 7, 40}) {
        TMonitor* m = list.Add(std::make_unique<TMonitor>());
        m->SetMIndex(index);
        m->SetSubscribed(index != 7);
    }
    // Monitor 7 is not subscribed and is left out; the others keep list order. Length 1 + 3·2 = 7.
    // Checksum 10 + (8 + 12) + (8 + 40) = 78: 10 plus, for each entry, its 8 and its index's low
    // byte.
    EXPECT_EQ(SubscriptionOrder(list), "{MC" + Bytes({7, 78, 10, 8, 0, 12, 8, 0, 40}) + "}");
}

TEST_F(FrameTest, SubscribeCommandKeepsLowBytes) {
    TMonitorList list;
    for (int i = 0; i < 86; ++i) {
        TMonitor* m = list.Add(std::make_unique<TMonitor>());
        m->SetMIndex(300);  // 300 = 256 + 44
        m->SetSubscribed(true);
    }
    const std::string order = SubscriptionOrder(list);
    ASSERT_EQ(order.size(), 5u + 1 + 3 * 86 + 1);
    // 86 entries give a length of 3·86 + 1 = 259, kept only as 259 % 256 = 3.
    EXPECT_EQ(order[3], static_cast<char>((3 * 86 + 1) % 256));
    // 10 + 86·(8 + 44) = 4482, and 4482 % 256 = 130. Only the low byte of the sum is sent.
    EXPECT_EQ(order[4], static_cast<char>((10 + 86 * (8 + 44)) % 256));
    // The high byte of 300 is dropped; each entry is 8, 0 and the low byte 44.
    EXPECT_EQ(order.substr(6, 3), Bytes({8, 0, 44}));
    EXPECT_EQ(order.back(), '}');
}

TEST_F(FrameTest, CancelCommand) {
    EXPECT_EQ(CancelCommand(), "{ME" + Bytes({0, 0}) + "}");
}

TEST_F(FrameTest, ValueFrameSetsValue) {
    // Length 5, checksum 99, then the entry 8, 0, 12 with value bytes 2 and 143. 2·256 + 143 =
    // 655, which reads as 65.5.
    Apply("MD" + Bytes({5, 99, 8, 0, 12, 2, 143}));
    EXPECT_DOUBLE_EQ(Value(12), 65.5);
    EXPECT_EQ(Value(0), 1);
    EXPECT_EQ(Value(200), 1);
}

TEST_F(FrameTest, BytesAbove127KeepTheirValue) {
    // 0xFF 0xFF is 65535, read as 6553.5, and 0x80 0x00 is 32768, read as 3276.8. Both are read
    // unsigned, not negative. The 0xFF after the first 8 does not stop monitor 200 from matching.
    Apply("MD" + Bytes({10, 0xC3, 8, 0xFF, 200, 0xFF, 0xFF, 8, 0x80, 12, 0x80, 0x00}));
    EXPECT_DOUBLE_EQ(Value(200), 6553.5);
    EXPECT_DOUBLE_EQ(Value(12), 3276.8);
}

TEST_F(FrameTest, FramesThatDecodeNothing) {
    const std::string entry = Bytes({8, 0, 12, 2, 143});
    // Each frame has a wrong or missing prefix, no length, a length below 5, or an entry cut
    // short. The last frame has no 8 where an entry could start.
    const std::string cases[] = {
        "",
        "M",
        "MD",
        "MD" + Bytes({5}),
        "MD" + Bytes({4, 0}) + entry,  // length promises no whole entry
        "MD" + Bytes({0, 0}) + entry,
        "MC" + Bytes({5, 0}) + entry,
        "md" + Bytes({5, 0}) + entry,
        "{MD" + Bytes({5, 0}) + entry,
        "MD" + Bytes({5, 0, 8, 0, 12, 2}),  // entry cut off
        "MD" + Bytes({5, 0, 1, 2, 3, 4, 5, 6, 7}),
    };
    for (const std::string& frame : cases) {
        SCOPED_TRACE(testing::PrintToString(frame));
        Apply(frame);
        EXPECT_EQ(Value(12), 1);
        EXPECT_EQ(Value(0), 1);
    }
}

TEST_F(FrameTest, ScanSkipsNoiseAndStopsAtAShortTail) {
    // Byte 3 (the checksum) is 8 but not an entry; the scan starts at byte 4,
    // skips the 1 and 2, and ends at the 8 that has only three bytes behind it.
    Apply("MD" + Bytes({5, 8, 1, 2, 8, 0, 12, 0, 5, 8, 0, 200, 0}));
    // The value bytes 0 and 5 give 5, which reads as 0.5.
    EXPECT_DOUBLE_EQ(Value(12), 0.5);
    EXPECT_EQ(Value(0), 1);
    // The entry for 200 ends one byte short and is not read.
    EXPECT_EQ(Value(200), 1);
}

TEST_F(FrameTest, ValueFrameSkipsUnknownMonitors) {
    // Monitor 99 is unknown: its entry is skipped and no monitor is added. The entry after it
    // still applies: 0 and 3 give 3, which reads as 0.3.
    Apply("MD" + Bytes({10, 0, 8, 0, 99, 0, 7, 8, 0, 0, 0, 3}));
    EXPECT_EQ(FMonitors.Count(), 3);
    EXPECT_EQ(FMonitors.MonitorByIndex(99), nullptr);
    EXPECT_DOUBLE_EQ(Value(0), 0.3);
}

TEST_F(FrameTest, MessageFrameReachesTheReceiver) {
    // Without a receiver, a message frame is dropped without error.
    Apply("IMno receiver");
    std::vector<std::string> messages;
    const TOnTextMessage receiver = [&](const std::string& text) { messages.push_back(text); };
    // Only frames starting with "I" followed by at least one byte are delivered, with the "I"
    // stripped. The Latin-1 byte 0xF6 arrives as UTF-8 ö.
    for (const char* frame : {"IMSt\xF6rung", "IM", "MI", "I"}) {
        ApplyFrame(FMonitors, frame, receiver);
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "MSt\u00F6rung");
    EXPECT_EQ(messages[1], "M");
}

TEST(BoilerFrameTest, ValueFrameUpdatesOrAppendsPairs) {
    TDataPairList pairs;
    // Two pairs with the same index 12. Only the first must take the new value.
    for (int index : {12, 12}) {
        TDataPair* p = pairs.Add(std::make_unique<TDataPair>());
        p->SetMIndex(index);
        p->SetValue(1);
    }
    TakeValueFrame(pairs,
                   "MD" + Bytes({15, 0, 8, 0, 12, 2, 143, 8, 0, 99, 0, 10, 8, 0, 99, 0, 20}));
    ASSERT_EQ(pairs.Count(), 3);
    EXPECT_DOUBLE_EQ(pairs.Items(0)->Value(), 65.5);
    EXPECT_EQ(pairs.Items(1)->Value(), 1);
    EXPECT_EQ(pairs.Items(2)->MIndex(), 99);
    EXPECT_DOUBLE_EQ(pairs.Items(2)->Value(), 2.0);
}

TEST(BoilerFrameTest, OtherFramesChangeNothing) {
    TDataPairList pairs;
    for (const std::string& frame :
         {std::string("IMhallo"), "MD" + Bytes({4, 0, 8, 0, 12, 2, 143}), std::string("M")}) {
        TakeValueFrame(pairs, frame);
    }
    EXPECT_EQ(pairs.Count(), 0);
}

}  // namespace
}  // namespace hox::bridge
