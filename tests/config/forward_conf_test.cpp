// The [[forward]] tables of hoxmondata.conf: what the reader takes, and the
// line and key of what it refuses.

#include "config/forward_conf.h"

#include <string>

#include <gtest/gtest.h>

#include "config/service_conf.h"
#include "formats/datetime.h"

namespace hox {
namespace {

// Two targets: the first gives only url and labels, so every other key of it shows its default;
// the second gives each remaining key.
TEST(ForwardConf, ReadsTargetsWithTheirLabels) {
    const TConfReading r = ReadServiceConf(R"([[forward]]
url = "http://tsdb.example:8428/api/v1/write"
labels = { site = "house-12", area = "Nord" }

[[forward]]
url = "https://influx.example/write?db=hox"
protocol = "influx"
username = "hox"
password = "geheim"
ca_file = "ca.pem"
history = "2026-01-01"
max_rate = 5000
)");
    // The streamed text is built only when the assertion fails, so front() is called only on a
    // non-empty Problems.
    ASSERT_TRUE(r.Problems.empty()) << r.Problems.front().Text();
    ASSERT_EQ(r.Conf.Forward.size(), 2u);
    const TForwardTarget& a = r.Conf.Forward[0];
    EXPECT_EQ(a.Url, "http://tsdb.example:8428/api/v1/write");
    // Defaults of a target that leaves the keys out: protocol "prometheus", history "all" and
    // max_rate 200000 samples per second.
    EXPECT_EQ(a.Protocol, "prometheus");
    EXPECT_EQ(a.History, "all");
    EXPECT_EQ(a.MaxRate, 200000);
    // Labels come back sorted by name, not in the order written: "area" before "site".
    EXPECT_EQ(a.Labels, (std::vector<std::pair<std::string, std::string>>{{"area", "Nord"},
                                                                          {"site", "house-12"}}));
    // Line is the line of the [[forward]] header, here the first line of the text.
    EXPECT_EQ(a.Line, 1);
    const TForwardTarget& b = r.Conf.Forward[1];
    EXPECT_EQ(b.Protocol, "influx");
    EXPECT_EQ(b.Username, "hox");
    EXPECT_EQ(b.Password, "geheim");
    EXPECT_EQ(b.CaFile, "ca.pem");
    EXPECT_EQ(b.MaxRate, 5000);
    // The quoted day is kept as text; ForwardHistoryDay turns "2026-01-01" into the same number
    // EncodeDate(2026, 1, 1) gives.
    EXPECT_EQ(ForwardHistoryDay(b.History), static_cast<int64_t>(EncodeDate(2026, 1, 1)));
    // The name keeps scheme, host and path and drops the query "?db=hox".
    EXPECT_EQ(ForwardTargetName(b.Url), "https://influx.example/write");
}

TEST(ForwardConf, NamesTheLineAndKeyOfWhatItRefuses) {
    const std::string t = "[[forward]]\nurl = \"http://db:8428/api/v1/write\"\n";
    const std::pair<std::string, std::string> cases[] = {
        {"[[forward]]\nprotocol = \"influx\"\n", "line 1: forward: needs a url"},
        {"[[forward]]\nurl = \"ftp://db/\"\n",
         "line 2: forward.url: \"ftp://db/\" is no http:// or https:// URL"},
        {"[[forward]]\nurl = \"http://u:p@db/\"\n",
         "line 2: forward.url: give a login as username and password or bearer_token, not in "
         "the URL"},
        {t + "protocol = \"graphite\"\n",
         "line 3: forward.protocol: wants \"prometheus\" (remote write) or \"influx\" (line "
         "protocol)"},
        {t + "history = 2026-01-01\n",
         "line 3: forward.history: wants \"all\", \"new\" or a day in double quotes "
         "(\"2026-01-01\")"},
        {t + "history = \"2026-02-30\"\n",
         "line 3: forward.history: wants \"all\", \"new\" or a day such as \"2026-01-01\""},
        {t + "max_rate = 0\n",
         "line 3: forward.max_rate: wants samples per second, an integer from 100 to "
         "100000000"},
        {t + "labels = { instance = \"x\" }\n",
         "line 3: forward.labels.instance: every series has the label instance already"},
        {t + "labels = { 1st = \"x\" }\n",
         "line 3: forward.labels.1st: a label name wants letters, digits and '_', not first a "
         "digit or \"__\""},
        {t + "labels = { site = 12 }\n",
         "line 3: forward.labels.site: wants a text in double quotes"},
        {t + "username = \"hox\"\n",
         "line 1: forward: username and password go together; give both or neither"},
        {t + "username = \"a:b\"\npassword = \"x\"\n",
         "line 3: forward.username: must not hold a colon"},
        {t + "bearer_token = \"a\\nb\"\n",
         "line 3: forward.bearer_token: must not hold line breaks or control characters"},
        {t + "username = \"u\"\npassword = \"p\"\nbearer_token = \"t\"\n",
         "line 1: forward: give a username and password or a bearer_token, not both"},
        {t + t, "line 3: forward: the url is taken by an earlier [[forward]]"},
        {t + "batch = 5\n",
         "line 3: forward.batch: unknown key; [[forward]] knows url, protocol, username, "
         "password, bearer_token, ca_file, history, max_rate, labels"},
        {"[forward]\nurl = \"http://db/\"\n",
         "line 1: [forward]: each target is a table of its own: write [[forward]]"},
    };
    // Only the first problem is compared; later ones may follow.
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        const TConfReading r = ReadServiceConf(text);
        ASSERT_FALSE(r.Problems.empty());
        EXPECT_EQ(r.Problems.front().Text(), problem);
        // A problem drops every target, not just the bad one: in t + t the first target is valid
        // and still absent.
        EXPECT_TRUE(r.Conf.Forward.empty());
    }
}

}  // namespace
}  // namespace hox
