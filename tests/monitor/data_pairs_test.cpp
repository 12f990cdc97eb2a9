// TKesselDataList: the companion data service's document, read and written.
#include <gtest/gtest.h>

#include "monitor/monitor_list.h"
#include "platform/errors.h"

namespace hox {
namespace {

TKesselData* AddPair(TKesselDataList& list, int32_t index, double wert) {
    TKesselData* p = list.Add(std::make_unique<TKesselData>());
    p->SetMIndex(index);
    p->SetWert(wert);
    return p;
}

TEST(KesselDataTest, ToJSONIsCompact) {
    TKesselDataList list;
    EXPECT_EQ(list.toJSON(), "{\"Data\":[]}");
    AddPair(list, 3, 655);
    AddPair(list, 7, 21.5);
    EXPECT_EQ(list.toJSON(), "{\"Data\":[{\"Index\":3,\"Wert\":655},{\"Index\":7,\"Wert\":21.5}]}");
}

TEST(KesselDataTest, FromJSONReadsWhatToJSONWrote) {
    TKesselDataList list;
    AddPair(list, -4, 0.1);
    AddPair(list, 2147483647, 1e300);
    TKesselDataList back;
    back.fromJSON(list.toJSON());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->MIndex(), -4);
    EXPECT_EQ(back.Items(0)->Wert(), 0.1);
    EXPECT_EQ(back.Items(1)->MIndex(), 2147483647);
    EXPECT_EQ(back.Items(1)->Wert(), 1e300);
}

TEST(KesselDataTest, FromJSONReadsPairs) {
    const struct {
        const char* body;
        int count;
        int32_t index;  // of the first pair
        double wert;
    } cases[] = {
        {"{\"Data\":[{\"Index\":12,\"Wert\":655}]}", 1, 12, 655.0},
        {"{\"Data\":[{\"Wert\":5}]}", 1, 0, 5.0},
        {"{\"Data\":[{\"Index\":9}]}", 1, 9, 0.0},
        {"{\"Data\":[{\"Wert\":-1.5e1,\"x\":\"y\",\"Index\":-3},{}]}", 2, -3, -15.0},
        {"{\"Data\":[{\"Index\":1,\"Index\":2,\"Wert\":1}]}", 1, 1, 1.0},
        {"{\"Data\":[]}", 0, 0, 0},
        {"{\"data\":[{\"Index\":1}]}", 0, 0, 0},
        {"{}", 0, 0, 0},
        {"", 0, 0, 0},
        {"{\"Data\":[{\"Index\":1}", 0, 0, 0},
        {"<html>", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TKesselDataList list;
        list.fromJSON(c.body);
        ASSERT_EQ(list.Count(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(list.Items(0)->MIndex(), c.index);
            EXPECT_EQ(list.Items(0)->Wert(), c.wert);
        }
    }
}

TEST(KesselDataTest, FromJSONFailsOnWrongKinds) {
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
        TKesselDataList list;
        EXPECT_THROW(list.fromJSON(body), EJsonTypeError);
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST(KesselDataTest, FromJSONFailureKeepsEarlierPairs) {
    TKesselDataList list;
    EXPECT_THROW(
        list.fromJSON("{\"Data\":[{\"Index\":1},{\"Index\":2},{\"Index\":\"3\"},{\"Index\":4}]}"),
        EJsonTypeError);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(1)->MIndex(), 2);
}

TEST(KesselDataTest, FromJSONAppendsAndLookupFindsTheFirst) {
    const char* body = "{\"Data\":[{\"Index\":12,\"Wert\":655},{\"Index\":3,\"Wert\":1}]}";
    TKesselDataList list;
    list.fromJSON(body);
    list.KesselDataOfIndex(12)->SetWert(1000);
    list.fromJSON(body);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(2)->MIndex(), 12);
    EXPECT_EQ(list.Items(2)->Wert(), 655);
    EXPECT_EQ(list.KesselDataOfIndex(12), list.Items(0));
    EXPECT_EQ(list.KesselDataOfIndex(12)->Wert(), 1000);
    EXPECT_EQ(list.KesselDataOfIndex(3), list.Items(1));
    EXPECT_EQ(list.KesselDataOfIndex(4), nullptr);
}

TEST(KesselDataTest, AssignCopiesPairs) {
    TKesselDataList source;
    AddPair(source, 3, 655);
    AddPair(source, 3, 1);
    TKesselDataList target;
    AddPair(target, 99, 2);
    target.Assign(&source);
    ASSERT_EQ(target.Count(), 2);
    EXPECT_NE(target.Items(0), source.Items(0));
    EXPECT_EQ(target.Items(0)->MIndex(), 3);
    EXPECT_EQ(target.Items(0)->Wert(), 655);
    EXPECT_EQ(target.Items(1)->Wert(), 1);

    target.Assign(nullptr);
    target.Assign(&target);
    EXPECT_EQ(target.Count(), 2);
    EXPECT_THROW(target.Items(2), ERangeError);
}

}  // namespace
}  // namespace hox
