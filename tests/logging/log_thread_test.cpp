// The logging thread and its daily summary: restoring and continuing day
// files, the day change under an injected clock, and AddEntry outside the run.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "logging/log_thread.h"
#include "os/errors.h"
#include "os/stream.h"
#include "os/thread.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

struct TMonitorValue {
    int32_t index;
    double value;
    double factor;
};

std::unique_ptr<TMonitorList> Monitors(const std::vector<TMonitorValue>& values) {
    auto list = std::make_unique<TMonitorList>();
    for (const TMonitorValue& v : values) {
        auto m = std::make_unique<TMonitor>();
        m->SetMIndex(v.index);
        m->SetValue(v.value);
        m->SetFactor(v.factor);
        list->Add(std::move(m));
    }
    return list;
}

class LogThreadTest : public ::testing::Test {
  protected:
    LogThreadTest() : FNow(EncodeDate(2023, 3, 10) + EncodeTime(12, 0, 0, 0)) {}

    TClock Clock() {
        return [this] { return FNow.load(); };
    }

    std::unique_ptr<TLogThread> Started(const std::vector<int32_t>& logged,
                                        std::chrono::milliseconds dayCheck = 60s,
                                        TClock clock = {}) {
        auto thread = std::make_unique<TLogThread>(FDir.Dir(), logged, clock ? clock : Clock());
        thread->SetDayCheckInterval(dayCheck);
        thread->Start();
        EXPECT_TRUE(thread->WaitReady(5s));
        return thread;
    }

    std::string DayFile(int32_t index, TDateTime day) const {
        return DayFileName(FDir.Dir(), index, day);
    }

    // The values of a day file, as the reader sees them.
    std::vector<double> Values(int32_t index, TDateTime day) const {
        TDayLog list;
        list.LoadFromFile(DayFile(index, day), true);
        std::vector<double> values;
        for (const TLogSample& s : list)
            values.push_back(s.Value());
        return values;
    }

    void WriteDay(int32_t index, TDateTime day, const std::vector<double>& values) {
        TDayLog list;
        list.SetDate(day);
        list.SetMIndex(index);
        for (size_t i = 0; i < values.size(); ++i)
            list.Add(TLogSample(day + EncodeTime(1, 0, static_cast<int>(i), 0), index, values[i]));
        list.SaveToFile(DayFile(index, day));
    }

    TempDir FDir;
    std::atomic<double> FNow;
};

TEST_F(LogThreadTest, RestartContinuesEveryDayFile) {
    const TDateTime today = FNow.load();
    WriteDay(3, today, {1, 2});
    WriteDay(7, today, {3, 4});
    WriteDay(9, today, {5, 6});
    const std::string file3 = ReadFileBytes(DayFile(3, today));

    auto thread = Started({3, 7});
    thread->AddEntry(*Monitors({{7, 21.5, 0.1}, {9, 655, 0.1}}));
    EXPECT_TRUE(thread->Stop(500ms));

    EXPECT_EQ(ReadFileBytes(DayFile(3, today)), file3);
    EXPECT_EQ(Values(7, today), (std::vector<double>{3, 4, 21.5 * 0.1}));
    // 9 is not in MonitorListe: its file is continued, not replaced.
    EXPECT_EQ(Values(9, today), (std::vector<double>{5, 6, 655 * 0.1}));

    TDayLog seven;
    seven.LoadFromFile(DayFile(7, today), true);
    EXPECT_EQ(seven.Items(2).DateTime(), today);
    EXPECT_EQ(seven.Items(2).MIndex(), 7);
}

TEST_F(LogThreadTest, EveryMonitorIsLoggedEvenWithTheSameIndex) {
    auto thread = Started({});
    thread->AddEntry(*Monitors({{4, 1.0, 1.0}, {4, 2.0, 1.0}, {5, 3.0, 0.0}}));
    thread->AddEntry(*Monitors({{4, 7.0, 1.0}, {4, 8.0, 1.0}, {5, 3.0, 0.0}}));
    EXPECT_EQ(Values(4, FNow.load()), (std::vector<double>{1, 2, 7, 8}));
    EXPECT_EQ(Values(5, FNow.load()), (std::vector<double>{0, 0}));
}

TEST_F(LogThreadTest, DayChangeStartsNewFiles) {
    const TDateTime day1 = EncodeDate(2023, 3, 10);
    const TDateTime day2 = EncodeDate(2023, 3, 11);
    FNow = day1 + EncodeTime(23, 59, 59, 0);
    WriteDay(2, day2, {99});  // left from a clock that ran ahead: not continued by 2's day-1 list
    auto thread = Started({2});

    thread->AddEntry(*Monitors({{2, 10.0, 1.0}}));
    const std::string day1File = ReadFileBytes(DayFile(2, day1));
    FNow = day2 + EncodeTime(0, 0, 5, 0);
    thread->AddEntry(*Monitors({{2, 11.0, 1.0}}));
    thread->AddEntry(*Monitors({{2, 12.0, 1.0}}));

    EXPECT_EQ(ReadFileBytes(DayFile(2, day1)), day1File);
    EXPECT_EQ(Values(2, day1), (std::vector<double>{10}));
    EXPECT_EQ(Values(2, day2), (std::vector<double>{99, 11, 12}));
}

// Whether the base directory is there again by the deadline.
bool Recreated(const std::string& dir) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!DirectoryExists(dir) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    return DirectoryExists(dir);
}

// The thread changes the day on its own, without an AddEntry: the new day's
// (empty) restore creates the base directory again, as the start does. A
// clock that jumps is noticed at the next look at the day.
TEST_F(LogThreadTest, ThreadNoticesTheDayChangeOnItsOwn) {
    auto thread = Started({6}, 20ms);
    std::filesystem::remove_all(FDir.Dir());
    FNow = FNow.load() + 1.0;
    EXPECT_TRUE(Recreated(FDir.Dir()));
}

// Asleep for far longer than the rest of the day, the thread still wakes at
// midnight.
TEST_F(LogThreadTest, ThreadWakesAtMidnight) {
    const TDateTime start = EncodeDate(2023, 3, 10) + EncodeTime(23, 59, 58, 0);
    const auto origin = std::chrono::steady_clock::now();
    TClock running = [start, origin] {
        const std::chrono::duration<double> passed = std::chrono::steady_clock::now() - origin;
        return start + passed.count() / 86400.0;
    };
    auto thread = Started({6}, 24h, running);
    std::filesystem::remove_all(FDir.Dir());
    ASSERT_LT(running(), EncodeDate(2023, 3, 11)) << "the day changed before the directory went";
    EXPECT_TRUE(Recreated(FDir.Dir()));
    EXPECT_TRUE(thread->Stop(500ms));
}

TEST_F(LogThreadTest, CreatesAMissingBaseDirectory) {
    const std::string base = FDir.Dir() + "a/b/";
    TLogThread thread(base, {}, Clock());
    thread.Start();
    ASSERT_TRUE(thread.WaitReady(5s));
    EXPECT_TRUE(DirectoryExists(base));
}

TEST_F(LogThreadTest, AddEntryOutsideTheRunIsIgnored) {
    TLogThread thread(FDir.Dir(), {}, Clock());
    thread.AddEntry(*Monitors({{1, 1.0, 1.0}}));
    EXPECT_FALSE(FileExists(DayFile(1, FNow.load())));

    thread.Start();
    ASSERT_TRUE(thread.WaitReady(5s));
    thread.AddEntry(*Monitors({{1, 2.0, 1.0}}));
    EXPECT_TRUE(thread.Stop(500ms));
    EXPECT_FALSE(thread.WaitReady(0ms));
    thread.AddEntry(*Monitors({{1, 3.0, 1.0}}));
    EXPECT_EQ(Values(1, FNow.load()), (std::vector<double>{2}));
}

// A stop request that comes while AddEntry runs ends it without writing
// further day files: the owner is waiting for the call to return.
TEST_F(LogThreadTest, StopRequestDuringAddEntryWritesNoFurtherDayFile) {
    TLogThread* running = nullptr;
    std::atomic<bool> stopAtNextLook = false;
    auto thread = Started({3, 7}, 60s, [this, &running, &stopAtNextLook] {
        if (stopAtNextLook.exchange(false))
            running->Terminate();
        return FNow.load();
    });
    running = thread.get();
    thread->AddEntry(*Monitors({{3, 1.0, 1.0}, {7, 2.0, 1.0}}));
    EXPECT_EQ(Values(3, FNow.load()), (std::vector<double>{1}));

    // The first look at the clock in AddEntry, before any sample, asks the
    // thread to end.
    stopAtNextLook = true;
    thread->AddEntry(*Monitors({{3, 5.0, 1.0}, {7, 6.0, 1.0}, {9, 7.0, 1.0}}));
    EXPECT_TRUE(thread->Stop(5s));
    EXPECT_EQ(Values(3, FNow.load()), (std::vector<double>{1}));
    EXPECT_EQ(Values(7, FNow.load()), (std::vector<double>{2}));
    EXPECT_FALSE(FileExists(DayFile(9, FNow.load())));
}

// An unreadable day file at start neither ends the thread nor gets
// overwritten: it is kept aside and the day goes on.
TEST_F(LogThreadTest, DamagedDayFileIsKeptAside) {
    const TDateTime today = FNow.load();
    std::filesystem::create_directories(FDir.Dir() + "Log/Monitor");
    WriteFileBytes(DayFile(3, today), "0123456789");
    auto thread = Started({3});
    thread->AddEntry(*Monitors({{3, 1.5, 1.0}}));
    EXPECT_EQ(Values(3, today), (std::vector<double>{1.5}));
    EXPECT_EQ(ReadFileBytes(DayFile(3, today) + ".damaged"), "0123456789");
}

// A day file that cannot be written fails the call but keeps neither the
// other files nor later calls from getting their samples.
TEST_F(LogThreadTest, AFailingFileLosesNothing) {
    const TDateTime today = FNow.load();
    std::filesystem::create_directories(DayFile(1, today));  // a directory in its place
    auto thread = Started({});
    EXPECT_THROW(thread->AddEntry(*Monitors({{1, 1.0, 1.0}, {2, 2.0, 1.0}})), EInOutError);
    EXPECT_EQ(Values(2, today), (std::vector<double>{2}));

    std::filesystem::remove(DayFile(1, today));
    thread->AddEntry(*Monitors({{1, 3.0, 1.0}, {2, 4.0, 1.0}}));
    EXPECT_EQ(Values(1, today), (std::vector<double>{1, 3}));
    EXPECT_EQ(Values(2, today), (std::vector<double>{2, 4}));
}

TEST_F(LogThreadTest, ProgramLogTextsReachTheMainThread) {
    // A day file whose count lost two records: the repair is worth a line.
    WriteDay(1, FNow.load(), {5, 6, 7});
    std::string bytes = ReadFileBytes(DayFile(1, FNow.load()));
    bytes[20] = 1;
    WriteFileBytes(DayFile(1, FNow.load()), bytes);
    std::thread mainThread([] { MainThread().Run(); });
    std::vector<std::string> texts;
    std::vector<bool> onMain;
    {
        TLogThread thread(FDir.Dir(), {}, Clock());
        thread.SetOnProgramLog([&](void* sender, const std::string& text) {
            EXPECT_EQ(sender, &thread);
            texts.push_back(text);
            onMain.push_back(MainThread().IsMainThread());
        });
        thread.Start();
        ASSERT_TRUE(thread.WaitReady(5s));
        thread.AddEntry(*Monitors({{1, 1.0, 1.0}}));
        EXPECT_TRUE(thread.Stop(500ms));
    }
    MainThread().Stop();
    mainThread.join();
    // A sample is not worth a line: one every ten seconds would bury what matters.
    const std::string stamp = "10.03.2023 12:00:00,000: MonLogThread: ";
    EXPECT_EQ(texts, (std::vector<std::string>{
                         stamp + "Started",
                         stamp + DayFile(1, FNow.load()) + ": 2 records behind the count kept",
                         stamp + "Stopped"}));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true, true}));
}

}  // namespace
}  // namespace hox
