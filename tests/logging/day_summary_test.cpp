// The daily summary: one list per monitor number found in constant time, as
// the first list of that number, saves that a stop request cuts short, and
// when the day files are synced and their counts written.
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "logging/day_summary.h"
#include "os/file_trace.h"
#include "os/stream.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TempDir;

std::unique_ptr<TMonitorList> Monitors(const std::vector<int32_t>& indexes) {
    auto list = std::make_unique<TMonitorList>();
    for (size_t i = 0; i < indexes.size(); ++i) {
        auto m = std::make_unique<TMonitor>();
        m->SetMIndex(indexes[i]);
        m->SetValue(static_cast<double>(i + 1));
        m->SetFactor(1.0);
        list->Add(std::move(m));
    }
    return list;
}

class DaySummaryTest : public ::testing::Test {
  protected:
    DaySummaryTest() : FSummary([this] { return FNow; }) {
        FSummary.SetDate(FNow);
        FSummary.LoadFromDirectory(FDir.Dir());
    }

    std::vector<double> Values(int32_t index) const {
        TDayLog list;
        list.LoadFromFile(FSummary.DayFileOf(index), true);
        std::vector<double> values;
        for (const TLogSample& s : list)
            values.push_back(s.Value());
        return values;
    }

    TempDir FDir;
    TDateTime FNow = EncodeDate(2023, 3, 10) + EncodeTime(12, 0, 0, 0);
    TDaySummary FSummary;
};

TEST_F(DaySummaryTest, ListOfIndexFindsTheFirstListOfANumber) {
    auto list = [](int32_t index) {
        auto l = std::make_unique<TDayLog>();
        l->SetMIndex(index);
        return l;
    };
    TDayLog* four = FSummary.Add(list(4));
    TDayLog* five = FSummary.Add(list(5));
    FSummary.Add(list(4));
    EXPECT_EQ(FSummary.ListOfIndex(4), four);
    EXPECT_EQ(FSummary.ListOfIndex(5), five);
    EXPECT_EQ(FSummary.ListOfIndex(6), nullptr);
    EXPECT_EQ(FSummary.DayListOfIndex(4), four);
    EXPECT_EQ(FSummary.Count(), 3);

    FSummary.Clear();
    EXPECT_EQ(FSummary.ListOfIndex(4), nullptr);
    TDayLog* again = FSummary.DayListOfIndex(4);
    EXPECT_EQ(again->MIndex(), 4);
    EXPECT_EQ(FSummary.ListOfIndex(4), again);
    EXPECT_EQ(FSummary.Count(), 1);
}

// Monitors that share a number log into one list, in list order.
TEST_F(DaySummaryTest, MonitorsOfOneNumberShareTheirList) {
    FSummary.AddMonitorValues(*Monitors({7, 3, 7, 3, 9}));
    EXPECT_EQ(FSummary.Count(), 3);
    EXPECT_EQ(FSummary.SaveToDirectory(), 0);
    EXPECT_EQ(Values(7), (std::vector<double>{1, 3}));
    EXPECT_EQ(Values(3), (std::vector<double>{2, 4}));
    EXPECT_EQ(Values(9), (std::vector<double>{5}));
}

// A stop request keeps further samples and day files from being written;
// the save says how many lists it left.
TEST_F(DaySummaryTest, StopRequestLeavesTheRestUndone) {
    std::stop_source stop;
    FSummary.AddMonitorValues(*Monitors({1, 2}));
    stop.request_stop();
    FSummary.AddMonitorValues(*Monitors({1, 2, 3}), stop.get_token());
    EXPECT_EQ(FSummary.Count(), 2);
    EXPECT_EQ(FSummary.SaveToDirectory("", stop.get_token()), 2);
    EXPECT_FALSE(FileExists(FSummary.DayFileOf(1)));
    EXPECT_FALSE(FileExists(FSummary.DayFileOf(2)));

    EXPECT_EQ(FSummary.SaveToDirectory(), 0);
    EXPECT_EQ(Values(1), (std::vector<double>{1}));
    EXPECT_EQ(Values(2), (std::vector<double>{2}));
}

// What each save of two monitors' day files did, as the file trace saw it:
// 'a' an append (two records or one), 's' a sync, 'c' a count written.
class SummarySyncTest : public DaySummaryTest {
  protected:
    SummarySyncTest() {
        SetFileOpRecorder([this](const TFileOp& op) {
            if (op.Kind == TFileOpKind::foWrite)
                FTrace += op.Offset == TDayLog::kCountOffset ? 'c' : 'a';
            else if (op.Kind == TFileOpKind::foSync)
                FTrace += 's';
        });
    }
    ~SummarySyncTest() override { SetFileOpRecorder(nullptr); }

    // One poll `seconds` after the last; what it traced.
    std::string Poll(int seconds) {
        FNow += seconds / 86400.0;
        FTrace.clear();
        FSummary.AddMonitorValues(*Monitors({1, 2}));
        FSummary.SaveToDirectory();
        return FTrace;
    }

    std::string FTrace;
};

TEST_F(SummarySyncTest, OneSyncPerPollAndTheCountsEveryTenMinutes) {
    Poll(0);  // makes the files, whole, with their counts
    EXPECT_EQ(Poll(10), "aass") << "both appended, then both synced";
    EXPECT_EQ(Poll(10), "aass");
    // The counts lag behind; the reader keeps the records behind them.
    EXPECT_EQ(Values(1).size(), 3u);
    EXPECT_EQ(Poll(570), "aass");
    EXPECT_EQ(Poll(10), "aasscc") << "ten minutes after the last counts, once synced";
    EXPECT_EQ(Poll(10), "aass");

    FTrace.clear();
    FSummary.Flush();
    EXPECT_EQ(FTrace, "ccss") << "the counts follow the synced records, and are synced";
    TDayLog list;
    list.LoadFromFile(FSummary.DayFileOf(2), true);
    EXPECT_EQ(list.TakeNotes(), std::vector<std::string>{}) << "no record behind the count";
    EXPECT_EQ(list.Count(), 6);
}

TEST_F(SummarySyncTest, ASyncIntervalHoldsTheSyncsBack) {
    FSummary.SetSyncInterval(std::chrono::seconds(60));
    Poll(0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Poll(10), "aa");
    EXPECT_EQ(Poll(10), "aass") << "60 s after the last sync";
    EXPECT_EQ(Poll(10), "aa");
    FTrace.clear();
    FSummary.SyncIfDue();
    EXPECT_EQ(FTrace, "");
    FNow += 50 / 86400.0;
    FSummary.SyncIfDue();
    EXPECT_EQ(FTrace, "ss") << "the timer syncs when no poll comes";
    // A clock set back must not hold the syncs (and counts) back until it
    // catches up.
    FNow -= 3600 / 86400.0;
    EXPECT_EQ(Poll(10), "aasscc");
}

}  // namespace
}  // namespace hox
