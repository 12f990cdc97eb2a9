// The subscribe command for a monitor list, as the boiler receives it.
#include "bridge/subscription.h"

#include <string>

#include <gtest/gtest.h>

#include "support/monitors.h"

namespace hox::bridge {
namespace {

using namespace std::string_literals;

// Adds one monitor for each index, with an empty name, an unknown unit and zero values. A repeated
// index is added as a separate entry.
void Fill(TMonitorList& list, const std::vector<int32_t>& indexes) {
    for (int32_t index : indexes) {
        test::AddMonitor(list, index, "", TUnit::Unknown, 0.0, 0.0);
    }
}

TEST(SubscriptionTest, EveryMonitorOnce) {
    TMonitorList list;
    Fill(list, {12, 40, 200, 12});
    const TSubscription s = SubscribeAll(list);
    EXPECT_EQ(s.Count, 3);
    EXPECT_TRUE(s.Warnings.empty());
    // Length 3 * 3 + 1, checksum (10 + 8 + 12 + 8 + 40 + 8 + 200) mod 256 = 30.
    EXPECT_EQ(s.Command, "{MC\x0A\x1E\x0A\x08\x00\x0C\x08\x00\x28\x08\x00\xC8}"s);
    EXPECT_EQ(s.Cancel, "{ME\0\0}"s);
    // The repeated 12 is sent only once, and its second entry in the list stays unsubscribed.
    EXPECT_FALSE(list.Items(3)->Subscribed()) << "the repeated number";
}

TEST(SubscriptionTest, EmptyList) {
    TMonitorList list;
    const TSubscription s = SubscribeAll(list);
    EXPECT_EQ(s.Count, 0);
    // With no monitors the length is 1, and the checksum is 10, taken from the lone 0x0A byte.
    EXPECT_EQ(s.Command, "{MC\x01\x0A\x0A}"s);
}

TEST(SubscriptionTest, WhatTheCommandCannotName) {
    TMonitorList list;
    std::vector<int32_t> indexes = {-1, 256, 300};
    for (int32_t i = 0; i < 90; ++i) {
        indexes.push_back(i);
    }
    Fill(list, indexes);
    const TSubscription s = SubscribeAll(list);
    // Of the 93 entries, -1, 256 and 300 do not fit in a byte. Monitors 0 to 83 fill the length
    // byte to 84 * 3 + 1 = 253, and an 85th monitor would need 256, which one byte cannot hold.
    EXPECT_EQ(s.Count, 84);
    // Three numbers out of range and the six monitors 84 to 89.
    EXPECT_EQ(s.Warnings.size(), 3u + 6u);
    EXPECT_EQ(static_cast<uint8_t>(s.Command[3]), 253);
    // The size is five header bytes, the 0x0A byte, three bytes per monitor and the closing brace.
    EXPECT_EQ(s.Command.size(), 5u + 1u + 3u * 84u + 1u);
    EXPECT_FALSE(list.Items(1)->Subscribed()) << "256 would arrive as monitor 0";
    EXPECT_TRUE(list.Items(3)->Subscribed());
}

}  // namespace
}  // namespace hox::bridge
