/*
 * Checks that a dash-separated monitor parameter becomes a selection of indexes named from the
 * monitor list, and how lookup and bounds behave in a curve list. Tokens that are not numbers are
 * skipped, a parse with no number fails, and a selection is limited to kMaxSelectedMonitors
 * entries.
 */
#include "webserver/monitor_param.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphs/curves.h"
#include "os/errors.h"
#include "support/monitors.h"

namespace hox {
namespace {

using test::AddMonitor;

std::vector<int32_t> Indexes(const TMonitorSelection& selection) {
    std::vector<int32_t> out;
    for (const TSelectedMonitor& selected : selection) {
        out.push_back(selected.MIndex);
    }
    return out;
}

// "7-x-9" keeps 7 and 9 while "12x" fails: a token that is not wholly a number is dropped, and the
// parse fails only when no number remains.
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
        // Each case starts from a stale entry, so a parse must replace the whole selection, and a
        // failed one must leave it empty.
        TMonitorSelection selection = {{777, "alt"}};
        EXPECT_EQ(ParseMonitorParam(c.text, selection, monitors), c.ok);
        EXPECT_EQ(Indexes(selection), c.indexes);
    }
}

TEST(MonitorParam, MonitorsAreNamedAfterTheList) {
    TMonitorList monitors;
    AddMonitor(monitors, 12, "Kessel", TUnit::Degree, 0.1, 655);
    TMonitorSelection selection;
    ASSERT_TRUE(ParseMonitorParam("12-13", selection, monitors));
    ASSERT_EQ(selection.size(), 2u);
    EXPECT_EQ(selection[0].Name, "Kessel");
    // Index 13 is not in the list and gets the fallback name.
    EXPECT_EQ(selection[1].Name, "Unbekannt");
}

TEST(MonitorParam, AtMostAThousandMonitors) {
    TMonitorList monitors;
    std::string text = "1";
    for (int i = 1; i < kMaxSelectedMonitors; ++i) {
        text += "-1";
    }
    TMonitorSelection selection;
    EXPECT_TRUE(ParseMonitorParam(text, selection, monitors));
    EXPECT_EQ(selection.size(), static_cast<size_t>(kMaxSelectedMonitors));
    // One number past the limit fails and clears what was parsed.
    EXPECT_FALSE(ParseMonitorParam(text + "-1", selection, monitors));
    EXPECT_EQ(selection.size(), 0u);
    // A skipped token does not count toward the limit.
    EXPECT_TRUE(ParseMonitorParam(text + "-x", selection, monitors));
}

TEST(MonitorGraphList, LookupAndBounds) {
    TCurveList graphs;
    graphs.Add()->SetMIndex(3);
    TCurve* first = graphs.Add();
    first->SetMIndex(7);
    graphs.Add()->SetMIndex(7);
    // Two curves share index 7; the lookup returns the first one added.
    EXPECT_EQ(graphs.MonitorOfIndex(7), first);
    EXPECT_EQ(graphs.MonitorOfIndex(8), nullptr);
    // With three curves only 0 to 2 are valid; 3 and -1 throw.
    EXPECT_THROW(graphs.Items(3), ERangeError);
    EXPECT_THROW(graphs.Items(-1), ERangeError);
}

}  // namespace
}  // namespace hox
