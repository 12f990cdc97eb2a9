// The pages of the running service: placeholders with live values under a
// comma and a point system, the values JSON, and PHP pages through Debian's
// php-cli.
#include <filesystem>
#include <string>

#include "e2e/pages_data_service.h"
#include "e2e/pages_locale.h"
#include "e2e/service_fixture.h"
#include "monitor/monitor_list.h"

namespace hox::e2e {
namespace {

using namespace std::chrono_literals;

const char* const kPhp = "/usr/bin/php";

// One monitor of every unit, and one with the unit byte 9.
const char* const kDataDocument =
    "{\"Data\":[{\"Index\":12,\"Wert\":655},{\"Index\":7,\"Wert\":1450.6},"
    "{\"Index\":9,\"Wert\":3},{\"Index\":1,\"Wert\":21.5},{\"Index\":2,\"Wert\":999},"
    "{\"Index\":3,\"Wert\":1},{\"Index\":4,\"Wert\":3},{\"Index\":5,\"Wert\":1},"
    "{\"Index\":8,\"Wert\":1}]}";

// Saves a monitor of each unit to monitorlist.json before any test starts the service.
class Pages : public TServiceFixture {
  protected:
    Pages() {
        Add(12, "Kessel", TUnit::Degree, 0.1);
        Add(7, "Saugzug", TUnit::Speed, 1);
        // Unit byte 9 is none of the named units: its value placeholder stays unexpanded, and its
        // JSON entry has no Einheit.
        Add(9, "Sonder", static_cast<TUnit>(9), 1);
        Add(1, "Au\u00DFen", TUnit::Unknown, 10);
        Add(2, "Ladung", TUnit::Percent, 0.1);
        Add(3, "Brenner", TUnit::Switch, 1);
        Add(4, "Ladepumpe", TUnit::BufferPump, 1);
        Add(5, "Pumpe", TUnit::Pump, 1);
        Add(8, "T\u00FCr", TUnit::Door, 1);
        FMonitors.SaveToJsonFile(Dir() + "monitorlist.json");
    }

    // The list takes ownership of each monitor through the unique_ptr.
    void Add(int32_t index, const char* name, TUnit unit, double factor) {
        auto monitor = std::make_unique<TMonitor>();
        monitor->SetMIndex(index);
        monitor->SetName(name);
        monitor->SetUnit(unit);
        monitor->SetFactor(factor);
        FMonitors.Add(std::move(monitor));
    }

    // The answer's body, after checking that it is a 200.
    std::string Body(std::string_view target) {
        std::optional<TAnswer> a = Get(target);
        if (!a) {
            ADD_FAILURE() << "no answer to " << target;
            return {};
        }
        EXPECT_EQ(a->Status, 200) << target;
        return a->Body;
    }

    TMonitorList FMonitors;
};

const char* const kUnitsPage =
    "#[Monitor(1)<name>]#=#[Monitor(1)<wert>]##[Monitor(1)<einheit>]#\n"
    "#[Monitor(12)<name>]#=#[Monitor(12)<wert>]##[Monitor(12)<einheit>]#\n"
    "#[Monitor(2)<name>]#=#[Monitor(2)<wert>]##[Monitor(2)<einheit>]#\n"
    "#[Monitor(3)<name>]#=#[Monitor(3)<wert>]##[Monitor(3)<einheit>]#\n"
    "#[Monitor(4)<name>]#=#[Monitor(4)<wert>]##[Monitor(4)<einheit>]#\n"
    "#[Monitor(5)<name>]#=#[Monitor(5)<wert>]##[Monitor(5)<einheit>]#\n"
    "#[Monitor(7)<name>]#=#[Monitor(7)<wert>]##[Monitor(7)<einheit>]#\n"
    "#[Monitor(8)<name>]#=#[Monitor(8)<wert>]##[Monitor(8)<einheit>]#\n"
    "#[Monitor(12)<faktor>]# #[Monitor(12)<index>]# #[Monitor(12)<abonement>]#\n"
    "#[Monitor(99)<name>]# #[Monitor(12)<wert>]#\n";

struct TSystemCase {
    const char* name;
    bool comma;
};

// Lets gtest print the parameter by its name in messages.
void PrintTo(const TSystemCase& c, std::ostream* os) {
    *os << c.name;
}

class PagesWithLiveValues : public Pages, public ::testing::WithParamInterface<TSystemCase> {};

TEST_P(PagesWithLiveValues, TemplatesAndValuesJson) {
    const bool comma = GetParam().comma;
    // An empty comma environment means localedef failed, which has already recorded a failure.
    std::vector<std::string> env = comma ? CommaSystemEnvironment() : PointSystemEnvironment();
    ASSERT_FALSE(env.empty());
    WriteWww("units.html", kUnitsPage);
    WriteWww("unit9.css", "a { content: \"#[Monitor(9)<wert>]#\"; }\n");
    TFakeDataService dataService(kDataDocument);
    ASSERT_NE(Start(dataService.ComSvrArgs(), env), 0);
    ASSERT_TRUE(WaitForValues(Port()));

    // Every line ends in \r\n. 655 * 0.1 prints as 65,50 with two decimals, while 999 * 0.1 = 99.9
    // shows as 99% and 1450.6 as 1450, cut rather than rounded. Pump, buffer pump and door units
    // print texts. The last line is factor, index and subscription flag.
    const std::string units = comma ? "Au\u00DFen=21,5\r\n"
                                      "Kessel=65,50\u00B0\r\n"
                                      "Ladung=99%\r\n"
                                      "Brenner=1,00\r\n"
                                      "Ladepumpe=RLM \u00F6ffnet\r\n"
                                      "Pumpe=Ein\r\n"
                                      "Saugzug=1450U/Min\r\n"
                                      "T\u00FCr=Geschlossen\r\n"
                                      "0,10 12 0\r\n"
                                    : "Au\u00DFen=21.5\r\n"
                                      "Kessel=65.50\u00B0\r\n"
                                      "Ladung=99%\r\n"
                                      "Brenner=1.00\r\n"
                                      "Ladepumpe=RLM \u00F6ffnet\r\n"
                                      "Pumpe=Ein\r\n"
                                      "Saugzug=1450U/Min\r\n"
                                      "T\u00FCr=Geschlossen\r\n"
                                      "0.10 12 0\r\n";
    // The unknown monitor 99 ends the expansion: it and all after it stay.
    EXPECT_EQ(Body("/units.html"), units + "#[Monitor(99)<name>]# #[Monitor(12)<wert>]#\r\n");
    // Even the unchanged .css comes back with \r\n line ends.
    EXPECT_EQ(Body("/unit9.css"), "a { content: \"#[Monitor(9)<wert>]#\"; }\r\n");

    // JSON numbers always have a point.
    std::optional<TAnswer> a = Get("/values.hox?Format=json&Monitor=12");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Status, 200);
    EXPECT_EQ(a->Header("Content-Type"), "application/json; charset=UTF-8");
    EXPECT_EQ(a->Body,
              "{\"Name\":\"ValueArray\",\"Count\":1,\"Data\":[{\"Index\":12,\"Name\":\"Kessel\","
              "\"Einheit\":\"\u00B0\",\"Faktor\":0.1,\"Wert\":655,\"Realwert\":65.5,"
              "\"Aboniert\":false}]}");
    const std::string boiler =
        "{\"Index\":12,\"Name\":\"Kessel\",\"Einheit\":\"\u00B0\",\"Faktor\":0.1,\"Wert\":655,"
        "\"Realwert\":65.5,\"Aboniert\":false}";
    // The slash in U/Min comes escaped as \/ in JSON.
    const std::string fan =
        "{\"Index\":7,\"Name\":\"Saugzug\",\"Einheit\":\"U\\/Min\",\"Faktor\":1,"
        "\"Wert\":1450.6,\"Realwert\":1450.6,\"Aboniert\":false}";
    const std::string special =
        "{\"Index\":9,\"Name\":\"Sonder\",\"Faktor\":1,\"Wert\":3,\"Realwert\":3,"
        "\"Aboniert\":false}";
    const std::string head = "{\"Name\":\"ValueArray\",";
    // The path before the extension does not matter, nor does the case of .HOX, of the format
    // parameter or of its value.
    EXPECT_EQ(Body("/x/Graph.HOX?format=JSON&Monitor=7"),
              head + "\"Count\":1,\"Data\":[" + fan + "]}");
    EXPECT_EQ(Body("/v.hox?Format=json&Monitor=9"),
              head + "\"Count\":1,\"Data\":[" + special + "]}");
    // Count counts the requested indexes: unknown 99 is counted but left out of Data.
    EXPECT_EQ(Body("/v.hox?Format=json&Monitor=12-99"),
              head + "\"Count\":2,\"Data\":[" + boiler + "]}");
    // A repeated index gives its entry twice.
    EXPECT_EQ(Body("/v.hox?Format=json&Monitor=12-12"),
              head + "\"Count\":2,\"Data\":[" + boiler + "," + boiler + "]}");
    // The part x is no number; it is dropped without being counted, so Count is 2.
    EXPECT_EQ(Body("/v.hox?Format=json&Monitor=7-x-9"),
              head + "\"Count\":2,\"Data\":[" + fan + "," + special + "]}");
}

// Runs the test once per system, named Comma and Point.
INSTANTIATE_TEST_SUITE_P(Systems, PagesWithLiveValues,
                         ::testing::Values(TSystemCase{"Comma", true}, TSystemCase{"Point", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A Monitor parameter that is not a number, or no Monitor at all, gets an empty 200 that is not
// JSON.
TEST_F(Pages, AnUnusableMonitorParameterGetsTheServersDefaultAnswer) {
    ASSERT_NE(Start(), 0);
    for (const char* target : {"/v.hox?Format=json&Monitor=abc", "/v.hox?Format=json"}) {
        std::optional<TAnswer> a = Get(target);
        ASSERT_TRUE(a) << target;
        EXPECT_EQ(a->Status, 200) << target;
        EXPECT_EQ(a->Body, "") << target;
        EXPECT_EQ(a->Header("Content-Type").find("application/json"), std::string::npos);
    }
}

// A .json path with no file behind it, at any depth, answers the monitor list as the fixture saved
// it.
TEST_F(Pages, JsonDocumentsWithoutAFileAnswerTheMonitorList) {
    ASSERT_NE(Start(), 0);
    for (const char* target : {"/values.json", "/x/y.json"}) {
        std::optional<TAnswer> a = Get(target);
        ASSERT_TRUE(a) << target;
        EXPECT_EQ(a->Status, 200);
        EXPECT_EQ(a->Header("Content-Type"), "application/json; charset=UTF-8");
        EXPECT_EQ(a->Body, FMonitors.ToJson());
    }
}

// PHP gets the script's full path as its only argument and the web root as working directory. It
// gets no query, form data or QUERY_STRING, so GET and POST give the same output.
TEST_F(Pages, PhpPagesRunTheInterpreterWithoutTheRequest) {
    ASSERT_TRUE(std::filesystem::exists(kPhp)) << "install php-cli";
    WriteSettings([](TSettings& s) { s.SetPathToPHP(kPhp); });
    WriteWww("sub/info.php",
             "<?php\n"
             "echo $argv[0], \"\\n\", getcwd(), \"\\n\", count($argv), \"\\n\";\n"
             "echo json_encode($_GET), json_encode($_POST), \"\\n\";\n"
             "echo getenv('QUERY_STRING') === false ? 'no query' : 'query', \"\\n\";\n"
             "?>\n#[Monitor(12)<name>]# \xE4\n");
    ASSERT_NE(Start(), 0);
    // canonical resolves symlinks in the temporary web root, so the path compares equal to what
    // PHP reports.
    const std::string www = std::filesystem::canonical(Www()).string();
    // Text after ?> keeps its placeholder unexpanded, and the single byte 0xE4 comes back as the
    // two bytes C3 A4.
    const std::string expected = www + "/sub/info.php\r\n" + www +
                                 "\r\n1\r\n[][]\r\nno query\r\n#[Monitor(12)<name>]# \xC3\xA4\r\n";
    EXPECT_EQ(Body("/sub/info.php?id=3"), expected);
    std::optional<TAnswer> post =
        Request(Port(), "POST", "/sub/info.php?id=3",
                "Content-Type: application/x-www-form-urlencoded\r\n", "id=4");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->Body, expected);
}

TEST_F(Pages, PhpPagesWithoutAnInterpreterAreSentAsText) {
    WriteWww("info.php", "<?php echo 1; ?>\n#[Monitor(12)<name>]#\n");
    // An empty path and one that does not exist are both served as text, with placeholders
    // expanded and the PHP code left as is.
    for (const char* php : {"", "/nonexistent/php"}) {
        SCOPED_TRACE(php);
        WriteSettings([&](TSettings& s) { s.SetPathToPHP(php); });
        ASSERT_NE(Start(), 0);
        EXPECT_EQ(Body("/info.php"), "<?php echo 1; ?>\r\nKessel\r\n");
        // The service is stopped so the next iteration starts it afresh with the new setting.
        Process().Signal(SIGTERM);
        ASSERT_TRUE(Process().WaitExit(10s));
    }
}

// 8 << 20 is 8 MiB of error output, far more than a pipe buffers; the page must still return the
// script's standard output.
TEST_F(Pages, MegabytesOnThePhpErrorOutputDoNotHoldThePage) {
    WriteSettings([](TSettings& s) { s.SetPathToPHP(kPhp); });
    WriteWww("noisy.php",
             "<?php fwrite(STDERR, str_repeat(\"x\", 8 << 20)); echo \"fertig\\n\";\n");
    ASSERT_NE(Start(), 0);
    EXPECT_EQ(Body("/noisy.php"), "fertig\r\n");
}

}  // namespace
}  // namespace hox::e2e
