// The shared pieces of request dispatch: file types, parameters, the format
// test, document paths with their confinement to "www", and text decoding.
#include "webserver/request_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hox {
namespace {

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

THttpRequestInfo WithParams(std::vector<std::string> params) {
    THttpRequestInfo request;
    request.Params = std::move(params);
    return request;
}

TEST(GetParamValue, LastMatchingEntryWinsNamesIgnoreCase) {
    THttpRequestInfo request =
        WithParams({"Format=xml", "Monitor=12", "format=json", "Other", "=empty"});
    EXPECT_EQ(GetParamValue(request, "Format"), "json");
    EXPECT_EQ(GetParamValue(request, "MONITOR"), "12");
    EXPECT_EQ(GetParamValue(request, "Missing"), "");
    EXPECT_EQ(GetParamValue(request, "Other"), "") << "an entry without '=' has no name";
}

TEST(GetParamValue, ValueIsEverythingAfterTheFirstEqualsSign) {
    THttpRequestInfo request = WithParams({"Start=a=b", "Ende="});
    EXPECT_EQ(GetParamValue(request, "start"), "a=b");
    EXPECT_EQ(GetParamValue(request, "Ende"), "");
}

TEST(IsJsonFormat, ExactlyJsonInAnyCase) {
    EXPECT_TRUE(IsJsonFormat("json"));
    EXPECT_TRUE(IsJsonFormat("JSON"));
    EXPECT_TRUE(IsJsonFormat("jSoN"));
    EXPECT_FALSE(IsJsonFormat(""));
    EXPECT_FALSE(IsJsonFormat("xml"));
    EXPECT_FALSE(IsJsonFormat(" json"));
    EXPECT_FALSE(IsJsonFormat("jsonp"));
}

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

}  // namespace
}  // namespace hox
