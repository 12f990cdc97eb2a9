// The curves of a graph request: made from the selected monitors, colours and
// maxima spread over them, the picture type and the unit texts.
#include "webserver/graph_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/regional.h"
#include "graphics/canvas.h"
#include "graphs/curves.h"

namespace hox {
namespace {

// Fills the list with count fresh curves whose MIndex runs from 1 to count. Its argument order
// differs from the MakeCurves under test.
void MakeCurves(TCurveList& graphs, int count) {
    graphs.Clear();
    for (int i = 0; i < count; ++i) {
        graphs.Add()->SetMIndex(i + 1);
    }
}

std::vector<TColor> Colors(const TCurveList& graphs) {
    std::vector<TColor> colors;
    for (int i = 0; i < graphs.Count(); ++i) {
        colors.push_back(graphs.Items(i)->Color());
    }
    return colors;
}

std::vector<long double> Maxima(const TCurveList& graphs) {
    std::vector<long double> maxima;
    for (int i = 0; i < graphs.Count(); ++i) {
        maxima.push_back(graphs.Items(i)->Max());
    }
    return maxima;
}

// The curve with index 777 is dropped. Each new curve takes its index and name from a pair and
// starts with clNone, a maximum of -1, no unit and no values.
TEST(MakeCurvesTest, CurvesStartWithTheDefaultsAndTheMonitorsName) {
    TCurveList graphs;
    graphs.Add()->SetMIndex(777);
    MakeCurves({{12, "Kessel"}, {13, "Unbekannt"}}, graphs);
    ASSERT_EQ(graphs.Count(), 2);
    EXPECT_EQ(graphs.Items(0)->MIndex(), 12);
    EXPECT_EQ(graphs.Items(0)->Name(), "Kessel");
    EXPECT_EQ(graphs.Items(1)->MIndex(), 13);
    EXPECT_EQ(graphs.Items(1)->Name(), "Unbekannt");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(graphs.Items(i)->Color(), clNone);
        EXPECT_EQ(graphs.Items(i)->Max(), -1.0L);
        EXPECT_EQ(graphs.Items(i)->Unit(), "");
        EXPECT_EQ(graphs.Items(i)->ValueCount(), 0);
    }
}

TEST(GraphColorParamTest, SpreadsColoursOverTheCurves) {
    struct TCase {
        const char* text;
        int curves;
        bool ok;
        std::vector<TColor> colors;
    };
    // Parts between "-" go to the curves in order, and the last accepted part fills the rest.
    // Extra parts are ignored, unparsable or empty parts are skipped, and when none parses the
    // colours stay clNone.
    const TCase cases[] = {
        {"clRed", 3, true, {clRed, clRed, clRed}},
        {"255", 2, true, {clRed, clRed}},
        {"clRed-clBlue", 3, true, {clRed, clBlue, clBlue}},
        {"clRed-clBlue-clLime-clAqua", 2, true, {clRed, clBlue}},
        {"clRed-nocolour", 3, true, {clRed, clRed, clRed}},
        {"-clBlue", 2, true, {clBlue, clBlue}},  // the empty first part is skipped
        {"clRed--clLime", 3, true, {clRed, clLime, clLime}},
        {"x-clRed", 3, true, {clRed, clRed, clRed}},
        {"clNone", 2, true, {clNone, clNone}},
        {"red", 2, false, {clNone, clNone}},
        {"", 2, false, {clNone, clNone}},
        {"-", 2, false, {clNone, clNone}},
        {"a-b-c", 2, false, {clNone, clNone}},
        {"clRed-clNone", 2, false, {clRed, clNone}},  // the last colour is clNone
    };
    // "clRed-clNone" reports failure yet keeps red on the first curve, while "clNone" alone
    // succeeds. The return value therefore does not show whether any colour was set.
    for (const TCase& c : cases) {
        TCurveList graphs;
        MakeCurves(graphs, c.curves);
        EXPECT_EQ(c.ok, ParseGraphColorParam(c.text, graphs)) << c.text;
        EXPECT_EQ(c.colors, Colors(graphs)) << c.text;
    }
}

TEST(MaxParamTest, SpreadsMaximaOverTheCurves) {
    struct TCase {
        const char* text;
        int curves;
        bool ok;
        std::vector<long double> maxima;
    };
    // Maxima spread the same way as colours. Because "-" separates parts, "-1" is an empty part
    // followed by 1, so no negative maximum is written; on failure the default -1 stays.
    const TCase cases[] = {
        {"80", 3, true, {80, 80, 80}},     {"100-50", 2, true, {100, 50}},
        {"100", 3, true, {100, 100, 100}}, {"100-50", 3, true, {100, 50, 50}},
        {"-1", 2, true, {1, 1}},  // an empty part and 1
        {"12.5-x", 2, true, {12.5, 12.5}}, {"0", 1, true, {0}},
        {"1e3-2E1", 2, true, {1000, 20}},  {"", 2, false, {-1, -1}},
        {"abc", 2, false, {-1, -1}},       {"-", 2, false, {-1, -1}},
        {"1,5", 1, false, {-1}},
    };
    for (const TCase& c : cases) {
        TCurveList graphs;
        MakeCurves(graphs, c.curves);
        EXPECT_EQ(c.ok, ParseMaxParam(c.text, graphs)) << c.text;
        EXPECT_EQ(c.maxima, Maxima(graphs)) << c.text;
    }
}

// This plain TEST resets the format itself at the end. EXPECT does not stop the test, so the reset
// still runs when a check fails.
TEST(MaxParamTest, UsesTheRegionalDecimalSeparator) {
    TRegionalFormat german;
    german.DecimalSeparator = ',';
    SetRegionalFormat(german);
    TCurveList graphs;
    MakeCurves(graphs, 2);
    EXPECT_TRUE(ParseMaxParam("12,5-7,25", graphs));
    EXPECT_EQ((std::vector<long double>{12.5, 7.25}), Maxima(graphs));
    EXPECT_FALSE(ParseMaxParam("12.5", graphs));
    SetRegionalFormat(TRegionalFormat{});
}

// Matching ignores case but not surrounding blanks. Anything else, the empty string included,
// gives ptNone.
TEST(PicTypeParamTest, KnowsThreeFormsInAnyCase) {
    EXPECT_EQ(ptBmp, ParsePicTypeParam("bmp"));
    EXPECT_EQ(ptBmp, ParsePicTypeParam("BitMap"));
    EXPECT_EQ(ptJpeg, ParsePicTypeParam("JPEG"));
    EXPECT_EQ(ptJpeg, ParsePicTypeParam("jpg"));
    EXPECT_EQ(ptPng, ParsePicTypeParam("PNG"));
    EXPECT_EQ(ptNone, ParsePicTypeParam("gif"));
    EXPECT_EQ(ptNone, ParsePicTypeParam(""));
    EXPECT_EQ(ptNone, ParsePicTypeParam("png "));
}

// The leading blank lets the text follow a number directly. Units with no text, and a value
// outside the enumeration such as 42, give an empty string.
TEST(GraphUnitTextTest, UnitTextsBeginWithABlank) {
    EXPECT_EQ(" \u00b0", GraphUnitText(TUnit::Degree));
    EXPECT_EQ(" %", GraphUnitText(TUnit::Percent));
    EXPECT_EQ(" U/Min", GraphUnitText(TUnit::Speed));
    for (TUnit e : {TUnit::Unknown, TUnit::Switch, TUnit::BufferPump, TUnit::Pump, TUnit::Door,
                    static_cast<TUnit>(42)}) {
        EXPECT_EQ("", GraphUnitText(e)) << static_cast<int>(e);
    }
}

}  // namespace
}  // namespace hox
