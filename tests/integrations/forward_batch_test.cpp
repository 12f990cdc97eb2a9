// The two encodings of a forwarded batch, byte for byte; the databases that
// take them are in forwarder_test.cpp.

#include "integrations/forward_batch.h"

#include <gtest/gtest.h>

#include "integrations/forward_cursor.h"

namespace hox {
namespace {

TEST(ForwardBatch, WriteRequestIsTheProtobufOfItsThreeMessages) {
    // One series with labels {a, b} and one sample at 300 with value 1.0.
    const std::vector<TForwardSeries> batch = {{{{"a", "b"}}, {{300, 1.0}}}};
    // The length 24 is passed because the bytes hold NULs that would end a C string early. 24 is
    // the 2-byte header plus 22, and 22 is 2 + 6 for the label plus 2 + 12 for the sample.
    const std::string expected = std::string(
        "\x0a\x16"  // WriteRequest.timeseries, 22 bytes
        "\x0a\x06"  // TimeSeries.labels, 6 bytes
        "\x0a\x01"
        "a\x12\x01"
        "b"                                     // Label{name, value}
        "\x12\x0c"                              // TimeSeries.samples, 12 bytes
        "\x09\x00\x00\x00\x00\x00\x00\xf0\x3f"  // Sample.value: double 1.0
        "\x10\xac\x02",                         // Sample.timestamp: varint 300
        24);
    EXPECT_EQ(EncodeWriteRequest(batch), expected);
    // An empty batch encodes to nothing, not to an empty message.
    EXPECT_EQ(EncodeWriteRequest({}), "");
}

TEST(ForwardBatch, LineProtocolEscapesTagsAndSplitsTheName) {
    const std::vector<TForwardSeries> batch = {{{{"__name__", "hoxmon_monitor_value"},
                                                 {"index", "2"},
                                                 {"name", "Pumpe, links"},
                                                 {"site", ""},
                                                 {"unit", "a=b c\nd"}},
                                                {{1500, 0.25}, {2500, -3.0}}}};
    // __name__ becomes measurement hoxmon_monitor and field value, and the empty site tag is left
    // out. Comma, space and = are escaped with a backslash, and the newline becomes an escaped
    // space. Millisecond times become nanoseconds (1500 × 1000000).
    EXPECT_EQ(EncodeLineProtocol(batch),
              "hoxmon_monitor,index=2,name=Pumpe\\,\\ links,unit=a\\=b\\ c\\ d value=0.25 "
              "1500000000\n"
              "hoxmon_monitor,index=2,name=Pumpe\\,\\ links,unit=a\\=b\\ c\\ d value=-3 "
              "2500000000\n");
}

TEST(ForwardCursor, TextRoundTripsAndAnythingElseIsNoCursor) {
    TForwardCursor cursor;
    cursor.StartDay = 46000;
    cursor.Monitors[20] = {46001, 8640, 46001.99998842592};
    cursor.Monitors[-3] = {46002, 0, 0};
    const std::string text = cursor.Text("http://db:8428/api/v1/write?token=x");
    // No part of the URL's token query is written into the cursor text.
    EXPECT_EQ(text.find("token"), std::string::npos);
    const std::optional<TForwardCursor> back = TForwardCursor::Parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->StartDay, 46000);
    EXPECT_EQ(back->Monitors, cursor.Monitors);
    for (const std::string& bad :
         {std::string(), text.substr(0, 20), text + "monitor 1 2\n",
          std::string("hoxmondata forward cursor 1\nurl x\n"), text + "monitor 1 2 -5 0\n"}) {
        EXPECT_FALSE(TForwardCursor::Parse(bad)) << bad;
    }
    EXPECT_NE(ForwardFileStem("/p/", "http://a/"), ForwardFileStem("/p/", "http://b/"));
    // The stem is the path, forward- and 16 characters that differ between URLs.
    EXPECT_EQ(ForwardFileStem("/p/", "http://a/").size(), std::string("/p/forward-").size() + 16);
}

}  // namespace
}  // namespace hox
