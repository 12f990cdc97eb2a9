#include "webserver/monitor_param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphs/curves.h"
#include "platform/errors.h"
#include "support/monitors.h"

namespace hox {
namespace {

using test::AddMonitor;

std::vector<int32_t> Indexes(const TCurveList& graphs) {
    std::vector<int32_t> out;
    for (int i = 0; i < graphs.Count(); ++i) {
        out.push_back(graphs.Items(i)->MIndex());
    }
    return out;
}

TEST(MonitorParam, NumbersAndLists) {
    struct {
        const char* text;
        bool ok;
        std::vector<int32_t> indexes;
    } cases[] = {
        {"12", true, {12}},        {" 12", true, {12}},     {"3-5-12", true, {3, 5, 12}},
        {"12-12", true, {12, 12}}, {"7-x-9", true, {7, 9}}, {"abc-5", true, {5}},
        {"-5", true, {5}},         {"1--2-", true, {1, 2}}, {"", false, {}},
        {"abc", false, {}},        {"12x", false, {}},      {"-", false, {}},
        {"x-y", false, {}},
    };
    TMonitorList monitors;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TCurveList graphs;
        graphs.Add()->SetMIndex(777);
        EXPECT_EQ(ParseMonitorParam(c.text, graphs, monitors), c.ok);
        EXPECT_EQ(Indexes(graphs), c.indexes);
    }
}

TEST(MonitorParam, CurvesStartWithTheDefaultsAndTheMonitorsName) {
    TMonitorList monitors;
    AddMonitor(monitors, 12, "Kessel", TUnit::Degree, 0.1, 655);
    TCurveList graphs;
    ASSERT_TRUE(ParseMonitorParam("12-13", graphs, monitors));
    ASSERT_EQ(graphs.Count(), 2);
    EXPECT_EQ(graphs.Items(0)->Name(), "Kessel");
    EXPECT_EQ(graphs.Items(1)->Name(), "Unbekannt");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(graphs.Items(i)->Color(), clNone);
        EXPECT_EQ(graphs.Items(i)->Max(), -1.0L);
        EXPECT_EQ(graphs.Items(i)->Unit(), "");
        EXPECT_EQ(graphs.Items(i)->ValueCount(), 0);
    }
}

TEST(MonitorParam, AtMostAThousandCurves) {
    TMonitorList monitors;
    std::string text = "1";
    for (int i = 1; i < kMaxMonitorParamCurves; ++i) {
        text += "-1";
    }
    TCurveList graphs;
    EXPECT_TRUE(ParseMonitorParam(text, graphs, monitors));
    EXPECT_EQ(graphs.Count(), kMaxMonitorParamCurves);
    EXPECT_FALSE(ParseMonitorParam(text + "-1", graphs, monitors));
    EXPECT_EQ(graphs.Count(), 0);
    EXPECT_TRUE(ParseMonitorParam(text + "-x", graphs, monitors));
}

TEST(MonitorGraphList, LookupAndBounds) {
    TCurveList graphs;
    graphs.Add()->SetMIndex(3);
    TCurve* first = graphs.Add();
    first->SetMIndex(7);
    graphs.Add()->SetMIndex(7);
    EXPECT_EQ(graphs.MonitorOfIndex(7), first);
    EXPECT_EQ(graphs.MonitorOfIndex(8), nullptr);
    EXPECT_THROW(graphs.Items(3), ERangeError);
    EXPECT_THROW(graphs.Items(-1), ERangeError);
}

}  // namespace
}  // namespace hox
