// The forwarder against real databases: Debian's victoria-metrics (remote
// write and line protocol), prometheus (remote write) and influxdb (line
// protocol), started by the test
// on free loopback ports with temporary storage, and a receiver of the test's
// own where an answer must be one the database would not give (400). What the database holds is
// compared with the day files, sample for sample.

#include "integrations/forwarder.h"

#include <gtest/gtest.h>

#include <thread>

#include "formats/local_time.h"
#include "logging/day_file.h"
#include "os/file.h"
#include "os/stream.h"
#include "support/certificates.h"
#include "support/influxdb.h"
#include "support/log_lines.h"
#include "support/prometheus_server.h"
#include "support/temp_dir.h"
#include "support/victoria_metrics.h"
#include "support/webhook_sink.h"

namespace hox {
namespace {

using namespace std::chrono_literals;
using test::TSeriesSamples;

// Each test gets a temporary directory for the day files and a log sink for the forwarder;
// TearDown prints that log only when the test failed.
class Forwarder : public ::testing::Test {
  protected:
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "--- forwarder log ---\n%s", FLog.All().c_str());
        }
    }

    // Appends count samples to the day file of monitor m, days before today,
    // one a minute from the file's last one on, through the day-file writer;
    // without the count in the header unless asked, as the logging does most
    // of the time.
    void Append(int32_t m, int64_t daysAgo, int count, bool withCount = true) {
        // Today() truncates Now() to a whole day, so day is midnight and samples sit at fractions
        // of it. Sample n lands at n*60+7 seconds (n = 100 at 6007 s) with value m*100 + n*0.25.
        const TDateTime day = static_cast<TDateTime>(Today() - daysAgo);
        const std::string file = DayFileName(FTemp.Dir(), m, day);
        TDayLog log;
        log.SetDate(day);
        log.SetMIndex(m);
        // Loading first makes n continue from the file's last sample instead of starting at zero.
        if (FileExists(file)) {
            log.LoadFromFile(file, true);
        }
        for (int i = 0; i < count; ++i) {
            const int n = log.Count();
            log.Add(TLogSample(day + (n * 60 + 7) / 86400.0, m, m * 100 + n * 0.25));
        }
        // SaveChanges writes the count into the header and WriteChanges leaves it out; the outage
        // test relies on the difference.
        if (withCount) {
            log.SaveChanges(file);
        } else {
            log.WriteChanges(file);
        }
    }

    static int64_t Today() { return static_cast<int64_t>(Now()); }

    // Every sample of the day files as a database should hold it.
    std::map<int32_t, TSeriesSamples> Expected() const {
        // Records without a sample are skipped, and local times become Unix milliseconds, the form
        // the databases are read back in.
        std::map<int32_t, TSeriesSamples> out;
        for (const TDayFileKey& key : ListDayFiles(FTemp.Dir())) {
            ReadDayFile(ReadFileBytes(
                            DayFileName(FTemp.Dir(), key.MIndex, static_cast<TDateTime>(key.Day))),
                        [&](const TDayFileRecord& r) {
                            if (r.Sample) {
                                out[key.MIndex].emplace_back(LocalToUnixMs(r.Sample->DateTime()),
                                                             r.Sample->Value());
                            }
                        });
        }
        return out;
    }
    static size_t Total(const std::map<int32_t, TSeriesSamples>& series) {
        size_t n = 0;
        for (const auto& [m, samples] : series) {
            n += samples.size();
        }
        return n;
    }

    TForwardSetup Setup(const std::string& url, const std::string& protocol = "prometheus") {
        TForwardSetup setup;
        setup.Target.Url = url;
        setup.Target.Protocol = protocol;
        // A rate this high never holds a batch back. The short retries keep outages brief, and 64
        // samples a batch splits the history into many requests.
        setup.Target.MaxRate = 100000000;
        setup.Target.Labels = {{"site", "house-12"}};
        setup.Base = FTemp.Dir();
        setup.Instance = "keller";
        // The names and units carry a comma, a space, a slash and a non-ASCII sign, which both
        // encodings must carry through.
        setup.Monitors = {{1, {"Kessel", "\u00B0C"}}, {2, {"Pumpe, links", "Ein/Aus"}}};
        setup.Logged = {1, 2};
        setup.Log = FLog.Sink();
        setup.FirstRetry = 50ms;
        setup.LastRetry = 200ms;
        setup.BatchSamples = 64;
        return setup;
    }

    // Waits until the forwarder has counted sent samples.
    static bool WaitForSent(const TForwarder& f, uint64_t sent, std::chrono::seconds limit = 30s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        // Polls every 20 ms until the counter reaches sent or the limit passes.
        while (f.Status().Sent < sent) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    void WriteHistory() {
        for (int32_t m : {1, 2}) {
            // 2 monitors × 3 days × 100 = 600 samples; the day two days ago gets no file, so the
            // history has a hole.
            for (int64_t ago : {3, 1, 0}) {
                Append(m, ago, 100);
            }
        }
    }

    test::TempDir FTemp;
    test::TLogLines FLog;
};

TEST_F(Forwarder, SendsTheHistoryThenEachNewSampleAsTheDayFilesHoldThem) {
    test::TVictoriaMetrics db;
    WriteHistory();
    auto forwarder = std::make_unique<TForwarder>(Setup(db.Url("/api/v1/write")));
    std::map<int32_t, std::map<std::string, std::string>> labels;
    // The database must hold exactly the day files' samples, the whole history.
    EXPECT_EQ(db.WaitForSamples(Total(Expected())), Expected());
    // The history goes out as one gap of 600 samples.
    EXPECT_TRUE(FLog.WaitFor("filling a gap of 600 samples from "));
    db.Export("hoxmon_monitor_value", &labels);
    EXPECT_EQ(labels[2], (std::map<std::string, std::string>{{"__name__", "hoxmon_monitor_value"},
                                                             {"index", "2"},
                                                             {"instance", "keller"},
                                                             {"name", "Pumpe, links"},
                                                             {"site", "house-12"},
                                                             {"unit", "Ein/Aus"}}));
    EXPECT_EQ(labels[1]["unit"], "\u00B0C");

    // 3 + 1 new samples bring the total to 604, and Wake prompts the forwarder to pick them up.
    Append(1, 0, 3);
    Append(2, 0, 1);
    forwarder->Wake();
    EXPECT_EQ(db.WaitForSamples(604), Expected());
    EXPECT_TRUE(WaitForSent(*forwarder, 604));
    const TForwardStatus status = forwarder->Status();
    EXPECT_EQ(status.Sent, 604u);
    EXPECT_EQ(status.Waiting, 0u);
    // A default array is all zeros, so there was no failure of any kind.
    EXPECT_EQ(status.Failures, (std::array<uint64_t, ffKinds>{}));
    // LastAcknowledged × 1000 equals the Unix ms of monitor 1's last sample, the newest sent: n =
    // 102 at 6127 s, against monitor 2's n = 100 at 6007 s.
    EXPECT_EQ(static_cast<int64_t>(status.LastAcknowledged * 1000), Expected()[1].back().first);

    // A new forwarder of the same target goes on from the cursor.
    forwarder.reset();
    Append(2, 0, 5);
    forwarder = std::make_unique<TForwarder>(Setup(db.Url("/api/v1/write")));
    EXPECT_EQ(db.WaitForSamples(609), Expected());
    // Sent counts from zero for each forwarder: the new one sends only the 5 past the cursor, not
    // the 604.
    EXPECT_TRUE(WaitForSent(*forwarder, 5));
    EXPECT_EQ(forwarder->Status().Sent, 5u);
}

TEST_F(Forwarder, ADayFileRewrittenSinceItWasSentGoesAgainFromItsStart) {
    test::TVictoriaMetrics db;
    WriteHistory();
    TForwarder forwarder(Setup(db.Url("/api/v1/write")));
    ASSERT_TRUE(WaitForSent(forwarder, 600));
    // As a repair leaves it: the first records gone, others in their place.
    const TDateTime day = static_cast<TDateTime>(Today());
    TDayLog log;
    log.SetDate(day);
    log.SetMIndex(1);
    for (int i = 0; i < 103; ++i) {
        // 103 samples at second 9 instead of 7, with new values, replace the 100 that were sent.
        log.Add(TLogSample(day + (i * 60 + 9) / 86400.0, 1, 1000 + i));
    }
    log.SaveToFile(DayFileName(FTemp.Dir(), 1, day));
    forwarder.Wake();
    ASSERT_TRUE(FLog.WaitFor("changed since it was sent; sending it again from its start"));
    // The 600 sent before plus the whole rewritten file of 103 give 703.
    ASSERT_TRUE(WaitForSent(forwarder, 703));
    const std::map<int32_t, TSeriesSamples> held = db.WaitForSamples(703);
    // The database also keeps the old samples at second 7, so the check is that it includes each
    // file's samples, not that it equals them.
    for (const auto& [m, samples] : Expected()) {
        EXPECT_TRUE(
            std::includes(held.at(m).begin(), held.at(m).end(), samples.begin(), samples.end()))
            << m;
    }
}

TEST_F(Forwarder, FillsTheGapOfAnOutageOnceTheDatabaseIsBack) {
    test::TVictoriaMetrics db;
    WriteHistory();
    TForwarder forwarder(Setup(db.Url("/api/v1/write")));
    ASSERT_TRUE(WaitForSent(forwarder, 600));
    db.Stop();
    // With the database down, each round adds 2 + 2 samples without the header count: 20 in five
    // rounds, for 620 in all.
    for (int poll = 0; poll < 5; ++poll) {
        Append(1, 0, 2, false);
        Append(2, 0, 2, false);
        forwarder.Wake();
        ASSERT_TRUE(FLog.WaitFor(" failed: "));
    }
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Waits up to 20 s for at least four network failures, so the retries are known to have run
    // during the outage.
    while (forwarder.Status().Failures[ffNetwork] < 4 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    db.Start();
    EXPECT_EQ(db.WaitForSamples(620), Expected());
    EXPECT_TRUE(FLog.WaitFor(": back after "));
    // The samples of the outage, which the headers of the day files do not
    // count yet, are a gap of their own.
    EXPECT_TRUE(FLog.WaitFor(": filling a gap of ", 2));
    // However many retries failed, the outage gives one failed line and one back line.
    EXPECT_EQ(FLog.CountOf(" failed: "), 1u);
    EXPECT_EQ(FLog.CountOf(": back after "), 1u);
    EXPECT_GE(forwarder.Status().Failures[ffNetwork], 4u);
}

TEST_F(Forwarder, AStopInTheMiddleOfTheHistoryLosesNothing) {
    test::TVictoriaMetrics db;
    WriteHistory();
    // Three forwarders in a row each stop after at least one batch, and each goes on from the
    // cursor the last one left.
    for (int stop = 0; stop < 3; ++stop) {
        TForwardSetup setup = Setup(db.Url("/api/v1/write"));
        setup.Target.MaxRate = 400;  // one batch of 64 every 160 ms
        TForwarder forwarder(std::move(setup));
        ASSERT_TRUE(WaitForSent(forwarder, 64));
    }
    TForwarder forwarder(Setup(db.Url("/api/v1/write")));
    // A fourth at full rate must leave exactly the 600 samples in the database, none lost across
    // the stops.
    EXPECT_EQ(db.WaitForSamples(600), Expected());
}

TEST_F(Forwarder, TheLineProtocolGivesTheSameSeries) {
    test::TVictoriaMetrics db;
    WriteHistory();
    // /write with influx takes line protocol, and the database still reports the same series and
    // labels.
    TForwarder forwarder(Setup(db.Url("/write"), "influx"));
    std::map<int32_t, std::map<std::string, std::string>> labels;
    EXPECT_EQ(db.WaitForSamples(600), Expected());
    db.Export("hoxmon_monitor_value", &labels);
    EXPECT_EQ(labels[2]["name"], "Pumpe, links");
    EXPECT_EQ(labels[1]["unit"], "\u00B0C");
}

TEST_F(Forwarder, InfluxDbHoldsEverySampleWithItsTags) {
    test::TInfluxDb db;
    WriteHistory();
    TForwarder forwarder(Setup(db.Url("/write?db=hox"), "influx"));
    ASSERT_TRUE(WaitForSent(forwarder, 600));
    std::map<int32_t, std::map<std::string, std::string>> tags;
    EXPECT_EQ(db.Select("hoxmon_monitor", &tags), Expected());
    // There is no __name__ tag, because the metric name went into the measurement and field.
    EXPECT_EQ(tags[2], (std::map<std::string, std::string>{{"index", "2"},
                                                           {"instance", "keller"},
                                                           {"name", "Pumpe, links"},
                                                           {"site", "house-12"},
                                                           {"unit", "Ein/Aus"}}));
}

TEST_F(Forwarder, PrometheusTakesOlderHistoryAfterLiveSamplesWithinItsWindow) {
    test::TPrometheusServer db;
    // Only days three and one ago: 400 samples of history.
    for (int32_t m : {1, 2}) {
        Append(m, 3, 100);
        Append(m, 1, 100);
    }
    TForwardSetup live = Setup(db.Url("/api/v1/write"));
    // With history new, this forwarder starts at the day files as it finds them and sends none of
    // the 400.
    live.Target.History = "new";
    TForwarder first(live);
    const std::string cursor = ForwardFileStem(FTemp.Dir(), live.Target.Url) + ".cursor";
    // Waits up to 10 s for the cursor file, so the start point is fixed before today's samples
    // appear.
    for (int wait = 0; wait < 1000 && !FileExists(cursor); ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    Append(1, 0, 50);
    Append(2, 0, 50);
    first.Wake();
    // Only today's 50 + 50 are sent.
    ASSERT_TRUE(WaitForSent(first, 100));
    // The history behind the newest samples: out of order for Prometheus.
    TForwarder history(Setup(db.Url("/api/v1/write?history")));
    ASSERT_TRUE(WaitForSent(history, 500));
    // No batch was refused, although older samples came after newer ones.
    EXPECT_EQ(history.Status().Failures, (std::array<uint64_t, ffKinds>{}));
    EXPECT_EQ(db.Select("hoxmon_monitor_value", 5), Expected()) << db.Log();
}

TEST_F(Forwarder, ABatchTheTargetRefusesIsSetAsideAndTheStreamGoesOn) {
    test::TWebhookSink sink;
    // Every request is answered 400 until the status is set back.
    sink.SetStatus(400);
    Append(1, 0, 10);
    auto forwarder = std::make_unique<TForwarder>(Setup(sink.Url("/api/v1/write")));
    ASSERT_TRUE(FLog.WaitFor("refused a batch of 10 samples"));
    EXPECT_EQ(forwarder->Status().Failures[ffRejected], 1u);
    sink.SetStatus(200);
    // The two new samples go in a second request.
    Append(1, 0, 2);
    forwarder->Wake();
    ASSERT_TRUE(sink.WaitForRequests(2));
    // Sent reaches 12: the 10 set aside count along with the 2 delivered.
    EXPECT_TRUE(WaitForSent(*forwarder, 12));
    // The forwarder is destroyed before its .rejected file is read.
    forwarder.reset();
    const std::string aside =
        ReadFileBytes(ForwardFileStem(FTemp.Dir(), sink.Url("/api/v1/write")) + ".rejected");
    EXPECT_NE(aside.find("answered 400 Bad Request: ok"), std::string::npos);
    // 102.25 is monitor 1's tenth sample: 1*100 + 9*0.25.
    EXPECT_NE(aside.find("{__name__=\"hoxmon_monitor_value\",index=\"1\",instance=\"keller\","
                         "name=\"Kessel\",site=\"house-12\",unit=\"\u00B0C\"} 102.25 "),
              std::string::npos);
    // Eleven line ends: one for each of the ten refused samples and one more.
    EXPECT_EQ(std::count(aside.begin(), aside.end(), '\n'), 11);
    // The second request carried the two new samples alone.
    const auto requests = sink.Requests();
    // These are the Prometheus remote-write headers: snappy-compressed protobuf, version 0.1.0.
    EXPECT_EQ(requests[1].Headers.at("Content-Encoding"), "snappy");
    EXPECT_EQ(requests[1].Headers.at("Content-Type"), "application/x-protobuf");
    EXPECT_EQ(requests[1].Headers.at("X-Prometheus-Remote-Write-Version"), "0.1.0");
}

TEST_F(Forwarder, AWrongPasswordIsOneLogLineWithoutThePassword) {
    // The database takes basic authentication with the right password only.
    test::TVictoriaMetrics db({"-httpAuth.username=hox", "-httpAuth.password=right-one"});
    Append(1, 0, 10);
    TForwardSetup setup = Setup(db.Url("/api/v1/write"));
    setup.Target.Username = "hox";
    setup.Target.Password = "wrong-secret";
    {
        TForwarder forwarder(setup);
        const auto until = std::chrono::steady_clock::now() + 20s;
        // Waits for three refusals, so the forwarder is known to have retried.
        while (forwarder.Status().Failures[ffRefused] < 3 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_GE(forwarder.Status().Failures[ffRefused], 3u);
        EXPECT_EQ(forwarder.Status().Sent, 0u);
    }
    // Three or more refusals still make one failed line, and the log names the status but never
    // the password.
    EXPECT_EQ(FLog.CountOf(" failed: "), 1u);
    EXPECT_NE(FLog.All().find("401"), std::string::npos);
    EXPECT_EQ(FLog.All().find("wrong-secret"), std::string::npos);
    setup.Target.Password = "right-one";
    TForwarder forwarder(setup);
    EXPECT_TRUE(WaitForSent(forwarder, 10));
    // A new forwarder's counters start at zero.
    EXPECT_EQ(forwarder.Status().Failures[ffRefused], 0u);
}

TEST_F(Forwarder, HttpsWithTheOwnersCertificateAuthorityOnly) {
    test::TCertificates certs;
    test::TVictoriaMetrics db({"-tls", "-tlsCertFile=" + certs.Path("server.crt"),
                               "-tlsKeyFile=" + certs.Path("server.key")});
    Append(1, 0, 10);
    TForwardSetup setup = Setup(db.Url("/api/v1/write", true));
    // With a different certificate file the connection fails and nothing is sent.
    setup.Target.CaFile = certs.Path("other.crt");
    {
        TForwarder forwarder(setup);
        ASSERT_TRUE(FLog.WaitFor(" failed: "));
        EXPECT_EQ(forwarder.Status().Sent, 0u);
    }
    // With ca.crt the same server is accepted.
    setup.Target.CaFile = certs.Path("ca.crt");
    TForwarder forwarder(setup);
    EXPECT_TRUE(WaitForSent(forwarder, 10));
}

TEST_F(Forwarder, ATargetThatIsDownHoldsUpNoOther) {
    test::TVictoriaMetrics db;
    WriteHistory();
    // A free loopback port on which nothing listens.
    TForwarder down(Setup("http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/"));
    TForwarder up(Setup(db.Url("/api/v1/write")));
    EXPECT_EQ(db.WaitForSamples(600), Expected());
    Append(1, 0, 4);
    down.Wake();
    up.Wake();
    EXPECT_EQ(db.WaitForSamples(604), Expected());
    EXPECT_EQ(down.Status().Sent, 0u);
    // down has sent nothing and still counts the 600 history samples waiting, while up delivered
    // all 604.
    EXPECT_EQ(down.Status().Waiting, 600u);
    EXPECT_GT(down.Status().Failures[ffNetwork], 0u);
}

TEST_F(Forwarder, HistoryNewOrFromADay) {
    test::TVictoriaMetrics db;
    WriteHistory();
    TForwardSetup fromDay = Setup(db.Url("/api/v1/write"));
    // History from yesterday means days one and zero ago only: 2 × 2 × 100 = 400 samples.
    fromDay.Target.History = FormatDateTime("yyyy-mm-dd", static_cast<TDateTime>(Today() - 1));
    {
        TForwarder forwarder(fromDay);
        EXPECT_TRUE(WaitForSent(forwarder, 400));
    }
    std::map<int32_t, TSeriesSamples> held = db.WaitForSamples(400);
    EXPECT_EQ(Total(held), 400u);
    // Monitor 1's first sample held is index 100 of the expected ones, the first past the 100 of
    // three days ago.
    EXPECT_EQ(held[1].front(), Expected()[1][100]);

    TForwardSetup fromNow = Setup(db.Url("/api/v1/write"));
    // The extra query gives this target its own cursor, separate from the first forwarder's.
    fromNow.Target.Url = db.Url("/api/v1/write?extra_label=from=now");
    fromNow.Target.History = "new";
    TForwarder forwarder(fromNow);
    // "new" is the day files as the forwarder finds them at its start.
    const std::string cursor = ForwardFileStem(FTemp.Dir(), fromNow.Target.Url) + ".cursor";
    for (int wait = 0; wait < 1000 && !FileExists(cursor); ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    Append(2, 0, 3);
    forwarder.Wake();
    EXPECT_TRUE(WaitForSent(forwarder, 3));
    // Only the 3 samples appended after the cursor was written are sent.
    EXPECT_EQ(forwarder.Status().Sent, 3u);
}

}  // namespace
}  // namespace hox
