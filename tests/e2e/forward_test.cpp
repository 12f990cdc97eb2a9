// The service forwarding to a real victoria-metrics (Debian's, on a free
// loopback port with temporary storage): the history of its day files and
// the live polls, a SIGKILL in the middle of the history, and what the
// database holds compared with the day files, sample for sample.

#include <gtest/gtest.h>

#include <csignal>

#include "e2e/pages_data_service.h"
#include "e2e/service_fixture.h"
#include "formats/local_time.h"
#include "logging/day_file.h"
#include "support/victoria_metrics.h"

namespace hox::e2e {
namespace {

using namespace std::chrono_literals;
using test::TSeriesSamples;

const char* const kMonitors =
    "{\"SH\":[{\"Index\":12,\"Name\":\"Kessel\",\"Faktor\":0.1,\"Einheit\":1},"
    "{\"Index\":20,\"Name\":\"Pumpe\",\"Faktor\":1,\"Einheit\":5}]}";
const char* const kData = "{\"Data\":[{\"Index\":12,\"Wert\":655},{\"Index\":20,\"Wert\":1}]}";

class Forward : public TServiceFixture {
  protected:
    Forward() {
        WriteMonitorList(kMonitors);
        WriteSettings([](TSettings& s) { s.SetLoggedMonitors({12, 20}); });
    }

    // count samples a day, every ten seconds, on the two days before today.
    void WriteHistory(int count) const {
        const int64_t today = static_cast<int64_t>(Now());
        for (int32_t m : {12, 20}) {
            for (int64_t day = today - 2; day < today; ++day) {
                TDayLog log;
                log.SetDate(static_cast<TDateTime>(day));
                log.SetMIndex(m);
                for (int i = 0; i < count; ++i) {
                    log.Add(
                        TLogSample(static_cast<TDateTime>(day) + i * 10 / 86400.0, m, m + i * 0.5));
                }
                log.SaveToFile(DayFileName(Dir(), m, static_cast<TDateTime>(day)));
            }
        }
    }

    std::map<int32_t, TSeriesSamples> Expected() const {
        std::map<int32_t, TSeriesSamples> out;
        for (const TDayFileKey& key : ListDayFiles(Dir())) {
            ReadDayFile(
                ReadFileBytes(DayFileName(Dir(), key.MIndex, static_cast<TDateTime>(key.Day))),
                [&](const TDayFileRecord& r) {
                    if (r.Sample) {
                        out[key.MIndex].emplace_back(LocalToUnixMs(r.Sample->DateTime()),
                                                     r.Sample->Value());
                    }
                });
        }
        return out;
    }
};

TEST_F(Forward, AKillInTheMiddleOfTheHistoryLosesNoSample) {
    test::TVictoriaMetrics db;
    WriteHistory(3000);
    ReplaceFileBytes(Dir() + "hoxmondata.conf",
                     "[metrics]\nenabled = true\n\n[[forward]]\nurl = \"" +
                         db.Url("/api/v1/write") +
                         "\"\nmax_rate = 2000\nlabels = { site = \"e2e\" }\n");
    auto data = std::make_unique<TFakeDataService>(kData);
    ASSERT_NE(Start(data->ComSvrArgs()), 0);
    ASSERT_TRUE(WaitForLog("filling a gap of 12000 samples from "));
    db.WaitForSamples(2000);
    Process().Signal(SIGKILL);
    Process().WaitExit(10s);

    ASSERT_NE(Start(data->ComSvrArgs()), 0);
    ASSERT_TRUE(WaitForLog("filling a gap of "));
    ASSERT_TRUE(WaitForLog(": gap of ", 1, 30s));
    ASSERT_TRUE(data->WaitForRequests(3, 40s));
    const std::optional<TAnswer> metrics = Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_NE(metrics->Body.find("hoxmon_forward_samples_sent_total{target=\"" +
                                 db.Url("/api/v1/write") + "\"} "),
              std::string::npos)
        << metrics->Body;

    // No more polls, no more samples: the database holds every one.
    data.reset();
    std::map<int32_t, TSeriesSamples> held;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        held = db.Export();
        if (held == Expected()) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    const std::map<int32_t, TSeriesSamples> expected = Expected();
    EXPECT_GT(expected.at(12).size(), 6000u);  // the history and the live polls
    EXPECT_EQ(held, expected);
}

}  // namespace
}  // namespace hox::e2e
