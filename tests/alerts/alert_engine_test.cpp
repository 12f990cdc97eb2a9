// The rule engine on a monitor list of the test, with the time given by the
// test rather than waited for, and its state in a real file of a temporary
// directory.

#include "alerts/alert_engine.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/service_conf.h"
#include "monitor/monitor_list.h"
#include "os/file.h"
#include "os/stream.h"
#include "support/monitors.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const TAlertTime kStart{seconds(1'800'000'000)};

TAlertRule Rule(std::string name, int32_t monitor) {
    TAlertRule rule;
    rule.Name = std::move(name);
    rule.Monitor = monitor;
    rule.MonitorLine = 1;
    return rule;
}

// Monitor 20 a buffer temperature (factor 0.5), 31 a pump, 40 not logged.
class AlertEngineTest : public ::testing::Test {
  protected:
    AlertEngineTest() {
        test::AddMonitor(FMonitors, 20, "Puffer oben", TUnit::Degree, 0.5, 100);
        test::AddMonitor(FMonitors, 31, "Pumpe", TUnit::Pump, 1, 1);
        test::AddMonitor(FMonitors, 40, "Abgas", TUnit::Degree, 1, 120);
        FConf.DataServiceSilent = false;
        FConf.DayFilesUnwritten = false;
        FConf.MonitorSilent = false;
    }

    // An engine whose state goes to the file, as the service keeps it.
    std::unique_ptr<TAlertEngine> Make(TAlertTime now = kStart) {
        const std::string saved = FileExists(StateFile()) ? ReadFileBytes(StateFile()) : "";
        return std::make_unique<TAlertEngine>(
            FConf, FMonitors, std::vector<int32_t>{20, 31}, saved, now,
            [this](const std::string& bytes) {
                ++FSaves;
                ReplaceFileBytes(StateFile(), bytes);
            },
            [this](const std::string& text) { FLog.push_back(text); });
    }
    std::string StateFile() const { return FDir.Dir() + "alerts.state"; }

    // Sets monitor 20's real value and reports it to the engine as a poll.
    std::vector<TAlertChange> Poll(TAlertEngine& engine, double real, TAlertTime now,
                                   std::vector<int32_t> delivered = {20, 31, 40}) {
        FMonitors.MonitorByIndex(20)->SetValue(real / 0.5);
        return engine.NotePoll(FMonitors, delivered, now);
    }

    TMonitorList FMonitors;
    TAlertsConf FConf;
    test::TempDir FDir;
    int FSaves = 0;
    std::vector<std::string> FLog;
};

// What notifications a run of values brings, for rules on both sides with
// "for" and a hysteresis.
TEST_F(AlertEngineTest, ThresholdHoldsForItsTimeAndClearsPastTheHysteresis) {
    struct TCase {
        const char* What;
        TAlertRule Rule;
        // Real values of monitor 20, one poll a minute from kStart.
        std::vector<double> Values;
        // "F" firing or "R" resolved per poll, "." for nothing.
        std::string Expected;
    };
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    cold.Clear = 38;
    cold.For = minutes(3);
    TAlertRule hot = Rule("flue-hot", 20);
    hot.Above = 85;
    hot.For = minutes(2);
    TAlertRule instant = Rule("instant", 20);
    instant.Below = 35;
    const TCase cases[] = {
        {"shorter than for: nothing", cold, {40, 34, 33, 32, 36, 34, 40}, "......."},
        {"held for: one firing, inside the hysteresis stays",
         cold,
         {34, 33, 32, 30, 36, 37.9, 38, 39},
         "...F..R."},
        {"the spell restarts after an interruption", cold, {34, 33, 35, 34, 33, 32, 31}, "......F"},
        {"above without clear resolves at the threshold",
         hot,
         {86, 90, 95, 85.5, 85, 90},
         "..F.R."},
        {"no for fires at once", instant, {36, 34.9, 34, 35, 20}, ".F.RF"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        FConf.Rules = {c.Rule};
        FConf.MinInterval = seconds(0);
        std::remove(StateFile().c_str());
        auto engine = Make();
        std::string got;
        for (size_t i = 0; i < c.Values.size(); ++i) {
            const auto due = Poll(*engine, c.Values[i], kStart + minutes(i));
            ASSERT_LE(due.size(), 1u);
            got += due.empty() ? '.' : due[0].Firing ? 'F' : 'R';
            if (!due.empty()) {
                EXPECT_EQ(due[0].Alert, c.Rule.Name);
                EXPECT_EQ(due[0].Monitor, 20);
                EXPECT_EQ(due[0].Value, c.Values[i]);
                EXPECT_EQ(due[0].Unit, "\u00B0");
            }
        }
        EXPECT_EQ(got, c.Expected);
    }
}

TEST_F(AlertEngineTest, FiringCarriesWhenTheConditionBeganAndAMessage) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    cold.For = minutes(10);
    TAlertRule pump = Rule("pump-off", 31);
    pump.State = "Aus";
    pump.Message = "Pumpe steht";
    FConf.Rules = {cold, pump};
    auto engine = Make();
    EXPECT_TRUE(Poll(*engine, 34, kStart + minutes(1)).empty());
    FMonitors.MonitorByIndex(31)->SetValue(0);
    const auto due = Poll(*engine, 33.5, kStart + minutes(11));
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].Alert, "buffer-cold");
    EXPECT_EQ(due[0].Since, kStart + minutes(1));
    EXPECT_EQ(due[0].Time, kStart + minutes(11));
    EXPECT_EQ(due[0].Message, "Puffer oben unter 35 \u00B0");
    EXPECT_EQ(due[1].Alert, "pump-off");
    EXPECT_EQ(due[1].StateText, "Aus");
    EXPECT_FALSE(due[1].Value);
    EXPECT_EQ(due[1].Message, "Pumpe steht");
    // A monitor that did not come in a poll is not judged on its old value.
    FMonitors.MonitorByIndex(31)->SetValue(1);
    EXPECT_TRUE(Poll(*engine, 33, kStart + minutes(12), {20}).empty());
    EXPECT_EQ(engine->State().Active.size(), 2u);
}

// A value that flaps sends its first change at once, then nothing until
// min_interval has passed, and then only the state it is in, if that differs
// from the last one sent.
TEST_F(AlertEngineTest, FlappingValueSendsOneNotificationPerMinInterval) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    FConf.Rules = {cold};
    FConf.MinInterval = minutes(10);
    auto engine = Make();
    std::vector<TAlertChange> sent;
    for (int i = 0; i < 30; ++i) {  // every minute, alternating, for half an hour
        for (TAlertChange& change : Poll(*engine, i % 2 == 0 ? 30 : 40, kStart + minutes(i))) {
            sent.push_back(std::move(change));
        }
    }
    // 0: firing; 10: firing again after a resolve, as notified: nothing;
    // 11: the resolve that is owed; 21: resolved again, settled, so the
    // firing of 22 goes at once.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[0].Firing);
    EXPECT_EQ(sent[0].Time, kStart);
    EXPECT_FALSE(sent[1].Firing);
    EXPECT_EQ(sent[1].Time, kStart + minutes(11));
    EXPECT_TRUE(sent[2].Firing);
    EXPECT_EQ(sent[2].Time, kStart + minutes(22));
    // Every change is on record for the pages.
    EXPECT_EQ(engine->State().Changes.size(), 30u);

    // A change held back goes out on the timer too, once it is due.
    Poll(*engine, 40, kStart + minutes(30));
    EXPECT_TRUE(engine->Tick(kStart + minutes(31)).empty());
    const auto late = engine->Tick(kStart + minutes(32));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0].Firing);
}

TEST_F(AlertEngineTest, DataServiceSilenceFiresOnTheTimerAndResolvesWithTheNextAnswer) {
    FConf.DataServiceSilent = true;
    FConf.SilentAfter = minutes(5);
    auto engine = Make();
    EXPECT_TRUE(engine->Start(kStart).empty());
    EXPECT_TRUE(Poll(*engine, 50, kStart + seconds(10)).empty());
    EXPECT_TRUE(engine->Tick(kStart + seconds(309)).empty());
    const auto fired = engine->Tick(kStart + seconds(310));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].Alert, "data-service-silent");
    EXPECT_TRUE(fired[0].Firing);
    EXPECT_EQ(fired[0].Since, kStart + seconds(10));
    EXPECT_FALSE(fired[0].Monitor);
    EXPECT_EQ(fired[0].Message, "Der Datendienst antwortet seit 5 min nicht");
    EXPECT_TRUE(engine->Tick(kStart + minutes(30)).empty());
    const auto resolved = Poll(*engine, 50, kStart + minutes(31));
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_FALSE(resolved[0].Firing);
    EXPECT_EQ(resolved[0].Since, kStart + seconds(10));
}

TEST_F(AlertEngineTest, LoggedMonitorSilentWhilePollsSucceedAndDayFilesUnwritten) {
    FConf.MonitorSilent = true;
    FConf.DayFilesUnwritten = true;
    FConf.DataServiceSilent = true;
    FConf.SilentAfter = minutes(5);
    FConf.MinInterval = seconds(0);
    auto engine = Make();
    // Monitor 31 stays away; 40 is not logged. No poll for ten minutes is
    // the data service's silence alone.
    engine->Tick(kStart + minutes(10));
    auto due = Poll(*engine, 50, kStart + minutes(10), {20, 40});
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].Alert, "data-service-silent");
    EXPECT_FALSE(due[0].Firing);
    EXPECT_TRUE(Poll(*engine, 50, kStart + minutes(14), {20, 40}).empty());
    due = Poll(*engine, 50, kStart + minutes(15), {20, 40});
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].Alert, "monitor-silent-31");
    EXPECT_EQ(due[0].Monitor, 31);
    EXPECT_EQ(due[0].Message, "Pumpe (Monitor 31) hat seit 5 min keinen Wert");
    due = Poll(*engine, 50, kStart + minutes(30), {20, 31});
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].Alert, "monitor-silent-31");
    EXPECT_FALSE(due[0].Firing);

    due = engine->NoteDayFiles("disk full", kStart + minutes(31));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].Alert, "day-files-unwritten");
    EXPECT_EQ(due[0].Message, "Tagesdateien k\u00F6nnen nicht geschrieben werden: disk full");
    EXPECT_TRUE(engine->NoteDayFiles("disk full", kStart + minutes(32)).empty());
    due = engine->NoteDayFiles("", kStart + minutes(45));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_FALSE(due[0].Firing);
}

// The state file carries a firing spell over a restart: no second
// "firing", and the "resolved" comes when the value recovers.
TEST_F(AlertEngineTest, RestartInAFiringSpellSendsNoSecondFiringAndLosesNoResolved) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    cold.Clear = 38;
    FConf.Rules = {cold};
    FConf.MinInterval = minutes(10);
    {
        auto engine = Make();
        ASSERT_EQ(Poll(*engine, 30, kStart).size(), 1u);
        // Resolved and fired again inside min_interval: the file holds
        // what was notified last.
        Poll(*engine, 40, kStart + minutes(1));
        Poll(*engine, 30, kStart + minutes(2));
    }
    const int saves = FSaves;
    {
        auto engine = Make(kStart + minutes(3));
        EXPECT_TRUE(engine->Start(kStart + minutes(3)).empty());
        EXPECT_TRUE(Poll(*engine, 30, kStart + minutes(4)).empty());
        EXPECT_TRUE(engine->Tick(kStart + minutes(30)).empty());
        ASSERT_EQ(engine->State().Active.size(), 1u);
        EXPECT_EQ(engine->State().Active[0].Since, kStart + minutes(2));
        EXPECT_EQ(engine->State().Changes.size(), 3u);
        // Stopped again; the boiler recovers while the service is down.
    }
    EXPECT_EQ(FSaves, saves);  // nothing changed, nothing written
    auto engine = Make(kStart + minutes(40));
    const auto due = Poll(*engine, 45, kStart + minutes(41));
    ASSERT_EQ(due.size(), 1u);
    EXPECT_FALSE(due[0].Firing);
    EXPECT_EQ(due[0].Since, kStart + minutes(2));
    EXPECT_TRUE(engine->State().Active.empty());
}

// A resolve the rate limit held back when the service stopped goes out at
// the next start; so does the resolve of an alert whose rule is gone.
TEST_F(AlertEngineTest, StartSendsWhatWasOwedAndResolvesRulesThatAreGone) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    TAlertRule hot = Rule("flue-hot", 40);
    hot.Above = 100;
    FConf.Rules = {cold, hot};
    FConf.MinInterval = minutes(10);
    {
        auto engine = Make();
        EXPECT_EQ(Poll(*engine, 30, kStart).size(), 2u);
        Poll(*engine, 40, kStart + minutes(1));
    }
    FConf.Rules = {cold};
    auto engine = Make(kStart + minutes(2));
    EXPECT_TRUE(engine->Start(kStart + minutes(2)).empty());  // both inside min_interval
    const auto due = engine->Start(kStart + minutes(11));
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].Alert, "buffer-cold");
    EXPECT_FALSE(due[0].Firing);
    EXPECT_EQ(due[1].Alert, "flue-hot");
    EXPECT_FALSE(due[1].Firing);
    EXPECT_EQ(due[1].Monitor, 40);
    EXPECT_TRUE(engine->State().Active.empty());
}

// Notifications the channels lost at a stop are owed at the next start, as
// the state the alert is in by then.
TEST_F(AlertEngineTest, UndeliveredAtTheStopIsSentAgainAtTheNextStart) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    FConf.Rules = {cold};
    FConf.MinInterval = minutes(10);
    struct TCase {
        const char* What;
        std::vector<double> Values;  // one poll a minute
        bool LostFiring;             // which change the channels lost
        double ValueAtStart;
        std::string Expected;  // "F" and "R" sent by the next run, in order
    };
    const TCase cases[] = {
        {"a resolve", {30, 40}, false, 40, "R"},
        {"a firing, still firing", {30}, true, 30, "F"},
        {"a firing, over by the start: told, and its resolve after min_interval",
         {30},
         true,
         40,
         "FR"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::remove(StateFile().c_str());
        TAlertChange lost;
        {
            auto engine = Make();
            for (size_t i = 0; i < c.Values.size(); ++i) {
                // The resolve comes after min_interval, so that it goes.
                for (TAlertChange& change : Poll(*engine, c.Values[i], kStart + minutes(20 * i))) {
                    lost = change;
                }
            }
            ASSERT_EQ(lost.Firing, c.LostFiring);
            engine->Undelivered({lost});
        }
        auto engine = Make(kStart + minutes(60));
        std::string got;
        for (const TAlertChange& change : engine->Start(kStart + minutes(60))) {
            got += change.Firing ? "F" : "R";
        }
        for (const TAlertChange& change : Poll(*engine, c.ValueAtStart, kStart + minutes(61))) {
            got += change.Firing ? "F" : "R";
        }
        for (const TAlertChange& change : engine->Tick(kStart + minutes(71))) {
            got += change.Firing ? "F" : "R";
        }
        EXPECT_EQ(got, c.Expected);
    }
}

TEST_F(AlertEngineTest, DamagedStateFileIsLoggedAndReplaced) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    FConf.Rules = {cold};
    for (const char* damaged : {"{\"active\": [", "{\"active\": [{\"alert\": 1}], \"changes\": []}",
                                "[]", "{\"active\": []}"}) {
        SCOPED_TRACE(damaged);
        FDir.Write("alerts.state", damaged);
        FLog.clear();
        auto engine = Make();
        ASSERT_EQ(FLog.size(), 1u);
        EXPECT_NE(FLog[0].find("alert state not read"), std::string::npos);
        EXPECT_EQ(Poll(*engine, 30, kStart).size(), 1u);
        EXPECT_EQ(TAlertEngine::Parse(ReadFileBytes(StateFile())), engine->State());
    }
}

TEST_F(AlertEngineTest, StateKeepsTheLastHundredChangesAndReadsBackAsWritten) {
    TAlertRule cold = Rule("buffer-cold", 20);
    cold.Below = 35;
    FConf.Rules = {cold};
    FConf.MinInterval = seconds(0);
    std::string saved;
    TAlertEngine engine(
        FConf, FMonitors, {}, "", kStart, [&saved](const std::string& bytes) { saved = bytes; },
        [](const std::string&) {});
    for (int i = 0; i < 150; ++i) {
        Poll(engine, i % 2 == 0 ? 30 : 40, kStart + minutes(i));
    }
    const TAlertState state = engine.State();
    ASSERT_EQ(state.Changes.size(), TAlertEngine::kMaxChanges);
    EXPECT_EQ(state.Changes.back().Time, kStart + minutes(149));
    EXPECT_EQ(state.Changes.front().Time, kStart + minutes(50));
    EXPECT_EQ(TAlertEngine::Parse(saved), state);
}

}  // namespace
}  // namespace hox
