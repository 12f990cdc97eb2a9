// TDataPairList: the companion data service's document, read and written.
#include <gtest/gtest.h>

#include <limits>

#include "monitor/data_pairs.h"
#include "monitor/monitor_list.h"
#include "os/errors.h"

namespace hox {
namespace {

// Appends a fresh pair to the list, which owns it, and sets its number and value; the returned
// pointer is the list's own element, so later setters change what the list holds.
TDataPair* AddPair(TDataPairList& list, int32_t index, double value) {
    TDataPair* p = list.Add(std::make_unique<TDataPair>());
    p->SetMIndex(index);
    p->SetValue(value);
    return p;
}

// The data service document has no whitespace, and a whole value such as 655 is written without a
// fraction while 21.5 keeps it; an empty list still writes the Data array.
TEST(DataPairsTest, ToJsonIsCompact) {
    TDataPairList list;
    EXPECT_EQ(list.ToJson(), "{\"Data\":[]}");
    AddPair(list, 3, 655);
    AddPair(list, 7, 21.5);
    EXPECT_EQ(list.ToJson(), "{\"Data\":[{\"Index\":3,\"Wert\":655},{\"Index\":7,\"Wert\":21.5}]}");
}

// Round trip across the edges of a pair's fields: a negative number, the largest int32 and a value
// near the top of the double range all come back equal.
TEST(DataPairsTest, FromJsonReadsWhatToJsonWrote) {
    TDataPairList list;
    AddPair(list, -4, 0.1);
    AddPair(list, 2147483647, 1e300);
    TDataPairList back;
    back.FromJson(list.ToJson());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->MIndex(), -4);
    EXPECT_EQ(back.Items(0)->Value(), 0.1);
    EXPECT_EQ(back.Items(1)->MIndex(), 2147483647);
    EXPECT_EQ(back.Items(1)->Value(), 1e300);
}

// Found by fuzzing: a document holding the largest double was written in a
// form that its own reader refused.
TEST(DataPairsTest, LargestDoubleSurvivesADocument) {
    TDataPairList list;
    AddPair(list, 1, std::numeric_limits<double>::max());
    AddPair(list, 2, -std::numeric_limits<double>::max());
    const std::string document = list.ToJson();
    TDataPairList back;
    ASSERT_TRUE(back.FromJson(document)) << document;
    ASSERT_EQ(back.Count(), 2);
    // The expected 1.79769313486231e308 is the largest double cut to 15 significant digits;
    // rounded instead it would be 1.79769313486232e308, past the double range, and writing the
    // read value again must reproduce the document.
    EXPECT_EQ(back.Items(0)->Value(), 1.79769313486231e308);
    EXPECT_EQ(back.Items(1)->Value(), -1.79769313486231e308);
    EXPECT_EQ(back.ToJson(), document);
}

TEST(DataPairsTest, FromJsonReadsPairs) {
    const struct {
        const char* body;
        int count;
        int32_t index;  // of the first pair
        double value;
        // Defaults to true, so only the rejected bodies name it; missing members read as zero,
        // unknown members are skipped, the first of duplicate keys wins, the key Data is
        // case-sensitive, and text that is not JSON, is cut off or holds a number outside double
        // range gives false and no pairs.
        bool document = true;  // what FromJson returns
    } cases[] = {
        {"{\"Data\":[{\"Index\":12,\"Wert\":655}]}", 1, 12, 655.0},
        {"{\"Data\":[{\"Wert\":5}]}", 1, 0, 5.0},
        {"{\"Data\":[{\"Index\":9}]}", 1, 9, 0.0},
        {"{\"Data\":[{\"Wert\":-1.5e1,\"x\":\"y\",\"Index\":-3},{}]}", 2, -3, -15.0},
        {"{\"Data\":[{\"Index\":1,\"Index\":2,\"Wert\":1}]}", 1, 1, 1.0},
        {"{\"Data\":[]}", 0, 0, 0},
        {"{\"data\":[{\"Index\":1}]}", 0, 0, 0, false},
        {"{}", 0, 0, 0, false},
        {"", 0, 0, 0, false},
        {"{\"Data\":[{\"Index\":1}", 0, 0, 0, false},
        {"<html>", 0, 0, 0, false},
        {"{\"Data\":[{\"Index\":12,\"Wert\":1e999}]}", 0, 0, 0, false},
        {"{\"Data\":[{\"Index\":12,\"Wert\":NaN}]}", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TDataPairList list;
        EXPECT_EQ(list.FromJson(c.body), c.document);
        ASSERT_EQ(list.Count(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(list.Items(0)->MIndex(), c.index);
            EXPECT_EQ(list.Items(0)->Value(), c.value);
        }
    }
}

// Each body parses as JSON but holds a value of the wrong kind, and FromJson throws rather than
// returning false; a whole-looking 12.0 is not taken as an integer Index, and null is not a
// number.
TEST(DataPairsTest, FromJsonFailsOnWrongKinds) {
    const char* cases[] = {
        "[]",
        "12",
        "{\"Data\":{}}",
        "{\"Data\":[[]]}",
        "{\"Data\":[{\"Index\":\"12\",\"Wert\":1}]}",
        "{\"Data\":[{\"Index\":12.0,\"Wert\":1}]}",
        "{\"Data\":[{\"Index\":12,\"Wert\":\"1\"}]}",
        "{\"Data\":[{\"Index\":12,\"Wert\":null}]}",
    };
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        TDataPairList list;
        EXPECT_THROW(list.FromJson(body), EJsonTypeError);
        EXPECT_EQ(list.Count(), 0);
    }
}

// Pairs are appended one element at a time, so the two before the bad third stay and the fourth is
// never read.
TEST(DataPairsTest, FromJsonFailureKeepsEarlierPairs) {
    TDataPairList list;
    EXPECT_THROW(
        list.FromJson("{\"Data\":[{\"Index\":1},{\"Index\":2},{\"Index\":\"3\"},{\"Index\":4}]}"),
        EJsonTypeError);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->MIndex(), 2);
}

// FromJson appends without clearing, so a second load doubles the list; PairOfIndex then still
// returns the earlier pair of a number, which keeps the value 1000 set through it.
TEST(DataPairsTest, FromJsonAppendsAndLookupFindsTheFirst) {
    const char* body = "{\"Data\":[{\"Index\":12,\"Wert\":655},{\"Index\":3,\"Wert\":1}]}";
    TDataPairList list;
    list.FromJson(body);
    list.PairOfIndex(12)->SetValue(1000);
    list.FromJson(body);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(2)->MIndex(), 12);
    EXPECT_EQ(list.Items(2)->Value(), 655);
    EXPECT_EQ(list.PairOfIndex(12), list.Items(0));
    EXPECT_EQ(list.PairOfIndex(12)->Value(), 1000);
    EXPECT_EQ(list.PairOfIndex(3), list.Items(1));
    EXPECT_EQ(list.PairOfIndex(4), nullptr);
}

TEST(DataPairsTest, AssignCopiesPairs) {
    TDataPairList source;
    AddPair(source, 3, 655);
    AddPair(source, 3, 1);
    TDataPairList target;
    AddPair(target, 99, 2);
    // Assign drops the target's own pairs, copies each source pair into a new object and keeps
    // duplicate numbers; a null source or the list itself leaves it unchanged.
    target.Assign(&source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_NE(target.Items(0), source.Items(0));
    EXPECT_EQ(target.Items(0)->MIndex(), 3);
    EXPECT_EQ(target.Items(0)->Value(), 655);
    EXPECT_EQ(target.Items(1)->Value(), 1);

    target.Assign(nullptr);
    target.Assign(&target);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_THROW(target.Items(2), ERangeError);
}

}  // namespace
}  // namespace hox
