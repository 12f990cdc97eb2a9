// The shared pieces of request dispatch: file types, parameters, the format
// test, document paths with their confinement to "www", and text decoding.
#include "webserver/request_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "monitor/monitor_list.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

// GetFileType matches the whole extension with its leading dot in any case. A missing dot, a bare
// ".", or a longer word such as ".html5" or ".htmlx" gives wftUnknown.
TEST(GetFileType, ClassifiesByExtensionIgnoringCase) {
    struct TCase {
        const char* extension;
        TWebFileType type;
    };
    const TCase cases[] = {
        {".html", wftHtml},     {".HTM", wftHtml},      {".Css", wftCss},
        {".php", wftPhp},       {".js", wftJavaScript}, {".JScript", wftJavaScript},
        {".png", wftPng},       {".bmp", wftBmp},       {".jpg", wftJpeg},
        {".JPEG", wftJpeg},     {".json", wftJson},     {".HoX", wftHox},
        {".txt", wftUnknown},   {"", wftUnknown},       {"html", wftUnknown},
        {".html5", wftUnknown}, {".", wftUnknown},      {".htmlx", wftUnknown},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(GetFileType(c.extension), c.type) << c.extension;
    }
}

// Sets only Params, so GetParamValue is tested apart from every other request field.
THttpRequestInfo WithParams(std::vector<std::string> params) {
    THttpRequestInfo request;
    request.Params = std::move(params);
    return request;
}

// Params are raw "name=value" strings. With "Format=xml" before "format=json", asking for "Format"
// gives "json": the later entry overrides and names ignore case.
TEST(GetParamValue, LastMatchingEntryWinsNamesIgnoreCase) {
    THttpRequestInfo request =
        WithParams({"Format=xml", "Monitor=12", "format=json", "Other", "=empty"});
    EXPECT_EQ(GetParamValue(request, "Format"), "json");
    EXPECT_EQ(GetParamValue(request, "MONITOR"), "12");
    EXPECT_EQ(GetParamValue(request, "Missing"), "");
    EXPECT_EQ(GetParamValue(request, "Other"), "") << "an entry without '=' has no name";
}

// Only the first '=' splits: "Start=a=b" gives name "Start" and value "a=b".
TEST(GetParamValue, ValueIsEverythingAfterTheFirstEqualsSign) {
    THttpRequestInfo request = WithParams({"Start=a=b", "Ende="});
    EXPECT_EQ(GetParamValue(request, "start"), "a=b");
    EXPECT_EQ(GetParamValue(request, "Ende"), "");
}

// Only the whole word "json" passes; a space, extra letters or an empty string fail.
TEST(IsJsonFormat, ExactlyJsonInAnyCase) {
    EXPECT_TRUE(IsJsonFormat("json"));
    EXPECT_TRUE(IsJsonFormat("JSON"));
    EXPECT_TRUE(IsJsonFormat("jSoN"));
    EXPECT_FALSE(IsJsonFormat(""));
    EXPECT_FALSE(IsJsonFormat("xml"));
    EXPECT_FALSE(IsJsonFormat(" json"));
    EXPECT_FALSE(IsJsonFormat("jsonp"));
}

// An empty document, "/" and "//" serve "/index.html", and a missing leading slash is added. Case
// and "." segments are kept, and "///" becomes "//" rather than the index. Any ".." segment is
// refused, even "/sub/.." which stays inside, while names merely holding dots such as "/..." or
// "a..b" pass. Backslashes anywhere are refused.
TEST(DocumentPathOf, NormalisesAndConfinesToWww) {
    struct TCase {
        std::string document;
        std::optional<std::string> path;  // nothing: refused as leaving www
    };
    const TCase cases[] = {
        {"/", "/index.html"},
        {"//", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/Index.HTML", "/Index.HTML"},
        {"/sub/page.html", "/sub/page.html"},
        {"/sub/", "/sub/"},
        {"///", "//"},
        {"index.html", "/index.html"},
        {"/./index.html", "/./index.html"},
        {"/...", "/..."},
        {"/a..b/c..", "/a..b/c.."},
        {"/..", std::nullopt},
        {"/../etc/passwd", std::nullopt},
        {"/sub/../../etc/passwd", std::nullopt},
        {"/sub/..", std::nullopt},
        {"//../x", std::nullopt},
        {"..", std::nullopt},
        {"/..\\..\\etc\\passwd", std::nullopt},
        {"/sub\\page.html", std::nullopt},
        {std::string("/index.html\0.png", 16), std::nullopt},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(DocumentPathOf(c.document), c.path) << "document: " << c.document;
    }
}

// What runs on the server's I/O threads must answer in microseconds:
// anything that draws, runs PHP or reads a large page goes to a worker.
TEST(RequestHandler, QuickAreAnswersFromMemorySmallPagesAndFiles) {
    struct TCase {
        const char* target;
        std::vector<std::string> params;
        bool quick;
    };
    // Values answers are quick whatever the format's case. Graphs, PHP and 100 KiB files are not.
    // Missing and refused documents are quick too.
    const TCase cases[] = {
        {"/values.hox", {"Format=json", "Monitor=12"}, true},
        {"/values.hox", {"format=JSON"}, true},
        {"/graph.hox", {"Width=800", "Height=400", "Monitor=12"}, false},
        {"/graph.hox", {"Format=png"}, false},
        {"/monitors.json", {}, true},
        {"/", {}, true},
        {"/small.html", {}, true},
        {"/style.css", {}, true},
        {"/large.html", {}, false},
        {"/large.js", {}, false},
        {"/page.php", {}, false},
        {"/logo.png", {}, true},
        {"/missing.html", {}, true},
        {"/../secret.html", {}, true},
        {"/readme.txt", {}, true},
    };
    // Files go under "www" in a fresh directory that the handler is given as its root. The large
    // files are 100 × 1024 = 102400 bytes, far above the small pages.
    test::TempDir dir;
    dir.Write("www/index.html", "<p>#[Monitor(12)<wert>]#</p>");
    dir.Write("www/small.html", "<p>klein</p>");
    dir.Write("www/style.css", "p {}");
    dir.Write("www/large.html", std::string(100 * 1024, 'x'));
    dir.Write("www/large.js", std::string(100 * 1024, 'x'));
    dir.Write("www/page.php", "<?php echo 1;");
    dir.Write("www/logo.png", "PNG");
    TMonitorList monitors;
    std::atomic<bool> loggingRuns = true;
    TRequestHandler handler(monitors, dir.Dir(), "", loggingRuns, [](const std::string&) {});
    for (const TCase& c : cases) {
        THttpRequestInfo request;
        request.Document = c.target;
        request.Params = c.params;
        // IsQuick only judges the request, so no answer is built here.
        EXPECT_EQ(handler.IsQuick(request), c.quick) << c.target;
    }
}

}  // namespace
}  // namespace hox
