// Graph pictures from the running service: the answers decoded with libpng,
// libjpeg and a BMP reader of our own, compared with the same graph rendered
// here from the same day files, and the fixed 404 answers of bad parameters.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "e2e/graphs_decode.h"
#include "e2e/service_fixture.h"
#include "graphs/render.h"
#include "logging/day_file.h"

namespace hox::e2e {
namespace {

// The C locale has the date order month/day/year with "/".
const std::string kRange = "&Start=03/15/2023%2000:00:00&End=03/15/2023%2023:59:59";
// The one day every test draws: kRange asks for this date from midnight to 23:59:59, and kEnd
// below is the same end, so the picture rendered here covers exactly the range the service is
// asked for.
const TDateTime kStart = EncodeDate(2023, 3, 15);
const TDateTime kEnd = kStart + EncodeTime(23, 59, 59, 0);

constexpr const char* kMonitorList =
    "{\r\n    \"SH\": [\r\n"
    "        {\r\n            \"Index\": 12,\r\n            \"Name\": \"Kessel\",\r\n"
    "            \"Faktor\": 0.1,\r\n            \"Einheit\": 1\r\n        },\r\n"
    "        {\r\n            \"Index\": 13,\r\n            \"Name\": \"Puffer\",\r\n"
    "            \"Faktor\": 0.1,\r\n            \"Einheit\": 1\r\n        },\r\n"
    "        {\r\n            \"Index\": 14,\r\n            \"Name\": \"Gebl\\u00e4se\",\r\n"
    "            \"Faktor\": 1,\r\n            \"Einheit\": 6\r\n        }\r\n"
    "    ]\r\n}\r\n";

// One curve as the reference render gets it; each field must equal what the service derives from
// the query (colour, Max) and from the monitor list (name, unit), or the byte-for-byte comparisons
// fail.
struct TCurveSpec {
    int32_t MIndex;
    std::string Name;
    TColor Color;
    long double Max;
    std::string Unit;
};

class GraphRequests : public TServiceFixture {
  protected:
    // The monitor list and the day files are written before Start so the service finds them from
    // its first request; LC_ALL=C makes it read Start and End in the month/day/year order that
    // kRange uses.
    void SetUp() override {
        WriteMonitorList(kMonitorList);
        // Monitor 12 swings between 20 and 60 around 40, inside the Max of 80 used with it, so the
        // curve never leaves the plot.
        WriteDay(12, 0, 60, [](int i) { return 40 + 20 * std::sin(i / 5.0); });
        WriteDay(13, 0, 30, [](int i) { return 30.0 + i; });
        WriteDay(14, 0, 20, [](int i) { return 1000.0 * (i % 3); });
        ASSERT_NE(Start({}, {"LC_ALL=C"}), 0);
        // The server listens a moment before the logging thread runs; until
        // then a graph request fails on the handler's failure path.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // A 1x1 BMP is the smallest picture the service draws; the loop retries only while the
        // answer is a 500, and it ends at once on a missing answer or on any other status.
        std::optional<TAnswer> a;
        do {
            a =
                Get("/graph.hox?Width=1&Height=1&Monitor=1&BackColor=0&GraphColor=0&Max=1"
                    "&PicType=bmp");
        } while (a && a->Status == 500 && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(a && a->Status == 200) << "the logging thread did not start";
    }

    // Samples first .. last-1 of monitor mindex, one every 20 minutes of the day.
    template <typename Fn>
    void WriteDay(int32_t mindex, int first, int last, Fn value) {
        // Sample i lies i/72 of a day after midnight, one every 20 minutes: i = 3 is 01:00 and i =
        // 59 is 19:40, so the 60 samples of monitor 12 span most of the day.
        TDayLog list;
        list.SetDate(kStart);
        list.SetMIndex(mindex);
        for (int i = first; i < last; ++i) {
            list.Add(TLogSample(kStart + i / 72.0, mindex, value(i)));
        }
        list.SaveToFile(DayFileName(Dir(), mindex, kStart));
    }

    // The graph rendered here from the same day files.
    TPicture Expected(int width, int height, TColor back, const std::vector<TCurveSpec>& curves,
                      int scaleCurve = -1, bool legend = false) {
        // The same curves, sizes, range and scaling rendered in this process from the same
        // directory; equal RGB bytes then show that the service drew exactly these day files with
        // these parameters.
        TCurveList graphs;
        for (const TCurveSpec& c : curves) {
            TCurve* g = graphs.Add();
            g->SetMIndex(c.MIndex);
            g->SetName(c.Name);
            g->SetColor(c.Color);
            g->SetMax(c.Max);
            g->SetUnit(c.Unit);
        }
        const auto bitmap = GetGraphBitmap({.ProgramDir = Dir(),
                                            .Width = width,
                                            .Height = height,
                                            .BackColor = back,
                                            .Start = kStart,
                                            .End = kEnd,
                                            .ScaleCurve = scaleCurve,
                                            .Legend = legend},
                                           graphs);
        TPicture picture;
        picture.Width = bitmap->Width();
        picture.Height = bitmap->Height();
        // Each row gives Width * 3 bytes of RGB, packed one row after the other into Rgb, the
        // layout the decoders' pictures are compared in.
        for (int y = 0; y < picture.Height; ++y) {
            const uint8_t* row = bitmap->ScanLine(y);
            picture.Rgb.insert(picture.Rgb.end(), row, row + picture.Width * 3);
        }
        return picture;
    }

    // Appends kRange, so callers pass only the drawing parameters; it gives nullopt only when no
    // answer came, and otherwise returns whatever DecodePng makes of the body.
    std::optional<TPicture> GetPng(const std::string& query) {
        auto a = Get("/graph.hox?" + query + kRange);
        EXPECT_TRUE(a);
        if (!a) {
            return std::nullopt;
        }
        EXPECT_EQ(200, a->Status) << a->Body;
        EXPECT_EQ("image/png", a->Header("Content-Type"));
        return DecodePng(a->Body);
    }

    // Appends no range; the 404 must carry its fixed reason phrase and body, and no image
    // Content-Type, so a client cannot take it for a picture.
    void ExpectWrongParam(const std::string& query, const std::string& name) {
        auto a = Get("/graph.hox?" + query);
        ASSERT_TRUE(a) << query;
        EXPECT_EQ(404, a->Status) << query;
        EXPECT_EQ("Param \"" + name + "\" wrong or missing", a->Reason) << query;
        EXPECT_EQ("Wrong Param " + name, a->Body) << query;
        EXPECT_EQ(std::string::npos, a->Header("Content-Type").find("image")) << query;
    }
};

// Holds no PicType, so each test adds its own, and a request of kGood alone is the missing-PicType
// case.
const std::string kGood =
    "Width=400&Height=200&Monitor=12&BackColor=clWhite&GraphColor=clRed&Max=80";

TEST_F(GraphRequests, PngOfOneCurve) {
    // The curve is drawn in clRed and counted below as 0x0000FF, so in Pixel's value red is the
    // lowest byte and blue the highest, which is why the blue plot edge reads 0xFF0000.
    auto picture = GetPng(kGood + "&PicType=png");
    ASSERT_TRUE(picture);
    ASSERT_EQ(400, picture->Width);
    ASSERT_EQ(200, picture->Height);
    const TPicture expected = Expected(400, 200, clWhite, {{12, "Kessel", clRed, 80, " \u00b0"}});
    EXPECT_TRUE(expected.Rgb == picture->Rgb);
    // The fixed parts: the black frame, the blue plot's top edge and right edge.
    EXPECT_EQ(0x000000u, picture->Pixel(0, 0));
    EXPECT_EQ(0x000000u, picture->Pixel(399, 199));
    EXPECT_EQ(0xFF0000u, picture->Pixel(389, 20));
    EXPECT_EQ(0xFF0000u, picture->Pixel(389, 100));
    EXPECT_EQ(0xFFFFFFu, picture->Pixel(390, 100));
    int red = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            red += picture->Pixel(x, y) == 0x0000FFu;
        }
    }
    // More than 100 red pixels show the curve itself was drawn, not only the frame and the plot
    // edges.
    EXPECT_GT(red, 100);
}

TEST_F(GraphRequests, BmpAndJpegOfTheSameGraph) {
    const TPicture expected = Expected(400, 200, clWhite, {{12, "Kessel", clRed, 80, " \u00b0"}});

    // PicType is matched without regard to case; BMP is lossless, so its bytes must equal the
    // reference exactly.
    auto bmp = Get("/graph.hox?" + kGood + "&PicType=BMP" + kRange);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(200, bmp->Status);
    EXPECT_EQ("image/bmp", bmp->Header("Content-Type"));
    auto bmpPicture = DecodeBmp(bmp->Body);
    ASSERT_TRUE(bmpPicture);
    EXPECT_TRUE(expected.Rgb == bmpPicture->Rgb);

    auto jpeg = Get("/graph.hox?" + kGood + "&PicType=jpeg" + kRange);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(200, jpeg->Status);
    EXPECT_EQ("image/jpeg", jpeg->Header("Content-Type"));
    auto jpegPicture = DecodeJpeg(jpeg->Body);
    ASSERT_TRUE(jpegPicture);
    ASSERT_EQ(400, jpegPicture->Width);
    ASSERT_EQ(200, jpegPicture->Height);
    // Lossy, but close: small differences on average, large ones only at
    // a few edges of thin lines and glyphs.
    double difference = 0;
    size_t far = 0;
    for (size_t i = 0; i < expected.Rgb.size(); ++i) {
        const int d = std::abs(int(expected.Rgb[i]) - int(jpegPicture->Rgb[i]));
        difference += d;
        far += d > 96;
    }
    EXPECT_LT(difference / expected.Rgb.size(), 8.0);
    EXPECT_LT(far, expected.Rgb.size() / 50);
}

TEST_F(GraphRequests, WrongParametersAnswerTheirFixed404) {
    // Appending a parameter that kGood already holds overrides it, since the last one counts, so
    // each line below spoils one parameter and keeps the rest good.
    const std::string all = kGood + "&PicType=png";
    ExpectWrongParam("Height=200&Monitor=12&BackColor=clWhite&GraphColor=clRed&Max=80", "Width");
    ExpectWrongParam("Width=400&Monitor=12&BackColor=clWhite&GraphColor=clRed&Max=80", "Height");
    ExpectWrongParam(kGood + "&PicType=png&Monitor=abc", "Monitor");
    // A list of no numbers at all is wrong; a list with one number among non-numbers is accepted.
    ExpectWrongParam(kGood + "&PicType=png&Monitor=-", "Monitor");
    ExpectWrongParam(kGood + "&PicType=png&BackColor=white", "BackColor");
    ExpectWrongParam(kGood + "&PicType=png&GraphColor=red", "GraphColor");
    ExpectWrongParam("Width=400&Height=200&Monitor=12&BackColor=clWhite&GraphColor=clRed", "Max");
    ExpectWrongParam(all + "&Start=someday", "Start");
    // Month 32 in the month/day/year order is no date.
    ExpectWrongParam(all + "&End=32/15/2023", "End");
    ExpectWrongParam(kGood + "&PicType=gif", "PicType");
    ExpectWrongParam(kGood, "PicType");
    // The first failing check wins.
    ExpectWrongParam("Width=x&Height=y&PicType=gif", "Width");
}

// These sizes parse as numbers but are refused: width 100000 is blamed on Width even with height
// 10, while 9000 x 8000 is blamed on Height.
TEST_F(GraphRequests, PictureSizesTheServiceCannotDrawAre404) {
    const std::string rest = "&Monitor=12&BackColor=clWhite&GraphColor=clRed&Max=80&PicType=png";
    ExpectWrongParam("Width=0&Height=200" + rest, "Width");
    ExpectWrongParam("Width=-5&Height=200" + rest, "Width");
    ExpectWrongParam("Width=100000&Height=10" + rest, "Width");
    ExpectWrongParam("Width=400&Height=0" + rest, "Height");
    ExpectWrongParam("Width=9000&Height=8000" + rest, "Height");  // 72 megapixels
    // A 1x1 picture is still drawn, here over the default range since no Start or End is given.
    auto a = Get("/graph.hox?Width=1&Height=1" + rest);
    ASSERT_TRUE(a);
    EXPECT_EQ(200, a->Status);
}

TEST_F(GraphRequests, MonitorListSkipsPartsThatAreNoNumber) {
    // Monitor 5 has day files but is not in the monitor list: "Unbekannt", no unit.
    WriteDay(5, 10, 40, [](int i) { return 2.0 * i; });
    // Only 5 is left of abc-5; the day file for it was written after the service started, and the
    // reference picture drawn from it must still match.
    auto picture = GetPng(
        "Width=500&Height=300&Monitor=abc-5&BackColor=clWhite"
        "&GraphColor=clRed&Max=100&Legend=1&PicType=png");
    ASSERT_TRUE(picture);
    EXPECT_TRUE(Expected(500, 300, clWhite, {{5, "Unbekannt", clRed, 100, ""}}, -1, true).Rgb ==
                picture->Rgb);
}

TEST_F(GraphRequests, ColourListOnThreeCurves) {
    // Two colours for three curves and one Max for all: the reference gives the last colour to
    // curves 13 and 14 and 100 to every curve.
    auto picture = GetPng(
        "Width=600&Height=300&Monitor=12-13-14&BackColor=clWhite"
        "&GraphColor=clRed-clBlue&Max=100&Legend=true&PicType=png");
    ASSERT_TRUE(picture);
    const TPicture expected = Expected(600, 300, clWhite,
                                       {{12, "Kessel", clRed, 100, " \u00b0"},
                                        {13, "Puffer", clBlue, 100, " \u00b0"},
                                        {14, "Gebl\u00e4se", clBlue, 100, " U/Min"}},
                                       -1, true);
    EXPECT_TRUE(expected.Rgb == picture->Rgb);
    // The legend swatches: red, then blue for the other two.
    EXPECT_EQ(0x0000FFu, picture->Pixel(5, 300 - 27));
    EXPECT_EQ(0x0000FFu, picture->Pixel(24, 300 - 8));
}

TEST_F(GraphRequests, YIndexChoosesTheScalingCurve) {
    const std::string query =
        "Width=500&Height=300&Monitor=12-13&BackColor=clWhite&GraphColor=clRed-clGreen"
        "&Max=100-50&PicType=png";
    const std::vector<TCurveSpec> curves = {{12, "Kessel", clRed, 100, " \u00b0"},
                                            {13, "Puffer", clGreen, 50, " \u00b0"}};
    // Max is one value per curve; the request without YIndex must match the reference scaled by
    // curve 0.
    auto byFirst = GetPng(query);
    auto bySecond = GetPng(query + "&YIndex=1");
    auto outside = GetPng(query + "&YIndex=7");
    ASSERT_TRUE(byFirst && bySecond && outside);
    EXPECT_TRUE(Expected(500, 300, clWhite, curves, 0).Rgb == byFirst->Rgb);
    EXPECT_TRUE(Expected(500, 300, clWhite, curves, 1).Rgb == bySecond->Rgb);
    EXPECT_FALSE(byFirst->Rgb == bySecond->Rgb);
    // YIndex 7 names no curve, and the picture is the same as with no YIndex.
    EXPECT_TRUE(byFirst->Rgb == outside->Rgb);
}

// Only values such as 1 or true turn the legend on; yes leaves it off without failing the request.
TEST_F(GraphRequests, LegendYesIsNoLegendAndNoError) {
    auto yes = GetPng(kGood + "&Legend=yes&PicType=png");
    auto none = GetPng(kGood + "&PicType=png");
    auto one = GetPng(kGood + "&Legend=1&PicType=png");
    ASSERT_TRUE(yes && none && one);
    EXPECT_TRUE(yes->Rgb == none->Rgb);
    EXPECT_FALSE(one->Rgb == none->Rgb);
}

// The later WIDTH=300 replaces width=10, and PNG in capitals is accepted.
TEST_F(GraphRequests, ParameterNamesIgnoreCaseAndTheLastOneCounts) {
    auto a =
        Get("/graph.hox?width=10&WIDTH=300&height=150&monitor=12&backcolor=clWhite"
            "&graphcolor=clRed&max=80&pictype=PNG" +
            kRange);
    ASSERT_TRUE(a);
    ASSERT_EQ(200, a->Status);
    auto picture = DecodePng(a->Body);
    ASSERT_TRUE(picture);
    EXPECT_EQ(300, picture->Width);
    EXPECT_EQ(150, picture->Height);
}

// With samples in range a Max of 0 makes the handler fail: a 500 with an empty body and the error
// in the log.
TEST_F(GraphRequests, ScaleOfZeroWithSamplesFailsOnTheHandlersPath) {
    auto a =
        Get("/graph.hox?Width=400&Height=200&Monitor=12&BackColor=clWhite"
            "&GraphColor=clRed&Max=0&PicType=png" +
            kRange);
    ASSERT_TRUE(a);
    EXPECT_EQ(500, a->Status);
    EXPECT_EQ("", a->Body);
    EXPECT_TRUE(WaitForLog("Error Parse Request: Division by zero"));
    // Without samples in the range a maximum of 0 is harmless.
    auto empty =
        Get("/graph.hox?Width=400&Height=200&Monitor=12&BackColor=clWhite"
            "&GraphColor=clRed&Max=0&PicType=png&Start=03/16/2023&End=03/16/2023");
    ASSERT_TRUE(empty);
    EXPECT_EQ(200, empty->Status);
}

// The demo dashboard's graph (www/graphs.js) on the demo monitors: its query
// must be one the service draws, with every curve in its own colour.
class DemoGraph : public TServiceFixture {};

TEST_F(DemoGraph, TheDashboardsQueryDrawsAPicture) {
    // The query is rebuilt by joining every double-quoted literal of the statement up to its first
    // ';', so any part the script builds from variables is left out of it.
    const std::string script = ReadFileBytes(std::string(HOX_SOURCE_DIR) + "/www/graphs.js");
    const size_t from = script.find("var query =");
    ASSERT_NE(std::string::npos, from);
    const std::string statement = script.substr(from, script.find(';', from) - from);
    std::string query;
    const std::regex literal("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(statement.begin(), statement.end(), literal);
         it != std::sregex_iterator(); ++it) {
        query += (*it)[1].str();
    }
    ASSERT_NE(std::string::npos, query.find("Legend=1")) << query;
    // The demo monitor list, but no day files are written here, and the swatches come from the
    // legend alone.
    WriteMonitorList(ReadFileBytes(std::string(HOX_SOURCE_DIR) + "/demo/monitorlist.json"));
    ASSERT_NE(Start(), 0);

    std::optional<TAnswer> a;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {  // until the logging thread runs
        // The dashboard's extra parameter t is sent as well, and must not make the request fail.
        a = Get("/graph.hox?Width=800&Height=364&" + query + "&t=1");
    } while (a && a->Status == 500 && std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(a);
    ASSERT_EQ(200, a->Status) << a->Body;
    EXPECT_EQ("image/png", a->Header("Content-Type"));
    auto picture = DecodePng(a->Body);
    ASSERT_TRUE(picture);
    EXPECT_EQ(800, picture->Width);
    EXPECT_EQ(364, picture->Height);
    // Five legend swatches, each in a colour of its own.
    std::vector<uint32_t> swatches;
    // A swatch pixel has the same colour on row H-27 and on row H-8; white and the plot edge's
    // 0xFF0000 are skipped, and equal neighbours count once, so each run of one colour is one
    // swatch.
    for (int x = 5; x < picture->Width - 1; ++x) {  // inside the frame
        const uint32_t c = picture->Pixel(x, picture->Height - 27);
        if (c == picture->Pixel(x, picture->Height - 8) && c != 0xFFFFFFu && c != 0xFF0000u &&
            (swatches.empty() || swatches.back() != c)) {
            swatches.push_back(c);
        }
    }
    EXPECT_EQ(5u, swatches.size());
}

}  // namespace
}  // namespace hox::e2e
