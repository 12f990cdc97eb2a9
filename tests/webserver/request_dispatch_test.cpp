// The shared pieces of request dispatch: file types, parameters, the format
// test, document paths with their confinement to "www", and text decoding.
#include "webserver/request_dispatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hox {
namespace {

// The extension is matched whole, with its dot and in any case, so a missing dot or extra letters
// give wftUnknown.
TEST(GetFileType, ClassifiesByExtensionIgnoringCase) {
    struct Case {
        const char* extension;
        TWebFileType type;
    };
    const Case cases[] = {
        {".html", wftHtml},     {".HTM", wftHtml},      {".Css", wftCss},
        {".php", wftPhp},       {".js", wftJavaScript}, {".JScript", wftJavaScript},
        {".png", wftPng},       {".bmp", wftBmp},       {".jpg", wftJpeg},
        {".JPEG", wftJpeg},     {".json", wftJson},     {".HoX", wftHox},
        {".txt", wftUnknown},   {"", wftUnknown},       {"html", wftUnknown},
        {".html5", wftUnknown}, {".", wftUnknown},      {".htmlx", wftUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileType(c.extension), c.type) << c.extension;
    }
}

// A dot in a directory name does not count, and a name that starts with a dot is taken whole as
// its extension.
TEST(ExtractFileExt, TakesTheLastDotOfTheLastElement) {
    EXPECT_EQ(ExtractFileExt("/sub/page.min.html"), ".html");
    EXPECT_EQ(ExtractFileExt("/sub.d/page"), "");
    EXPECT_EQ(ExtractFileExt("/index"), "");
    EXPECT_EQ(ExtractFileExt("/x."), ".");
    EXPECT_EQ(ExtractFileExt("/sub/"), "");
    EXPECT_EQ(ExtractFileExt("/.hidden"), ".hidden");
}

THttpRequestInfo WithParams(std::vector<std::string> params) {
    THttpRequestInfo request;
    request.Params = std::move(params);
    return request;
}

// "=empty" has an empty name and "Other" has none, so neither matches a real name; of the two
// format entries the later one wins.
TEST(GetParamValue, LastMatchingEntryWinsNamesIgnoreCase) {
    THttpRequestInfo request =
        WithParams({"Format=xml", "Monitor=12", "format=json", "Other", "=empty"});
    EXPECT_EQ(GetParamValue(request, "Format"), "json");
    EXPECT_EQ(GetParamValue(request, "MONITOR"), "12");
    EXPECT_EQ(GetParamValue(request, "Missing"), "");
    EXPECT_EQ(GetParamValue(request, "Other"), "") << "an entry without '=' has no name";
}

// Only the first '=' splits the name from the value, so "a=b" stays whole.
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
    // The value is compared whole, with no trimming, so " json" and "jsonp" fail.
    EXPECT_FALSE(IsJsonFormat(" json"));
    EXPECT_FALSE(IsJsonFormat("jsonp"));
}

// The empty path and "/" become "/index.html" and a missing leading slash is added; "." and names
// that only contain dots stay, while any element that is exactly "..", any backslash and an
// embedded NUL are refused.
TEST(DocumentPathOf, NormalisesAndConfinesToWww) {
    struct Case {
        std::string document;
        std::optional<std::string> path;  // nothing: refused as leaving www
    };
    const Case cases[] = {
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
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentPathOf(c.document), c.path) << "document: " << c.document;
    }
}

TEST(DecodeTextFile, ByteOrderMarkSelectsTheEncoding) {
    // A UTF-8 mark is dropped and the rest is passed through.
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF"
                             "A\xC3\xA4"),
              "A\xC3\xA4");
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE"
                                         "A\0\xE4\0",
                                         6)),
              "A\xC3\xA4");
    // A big-endian mark decodes the same text as the little-endian one above.
    EXPECT_EQ(DecodeTextFile(std::string("\xFE\xFF\0A\0\xE4", 6)), "A\xC3\xA4");
    // U+1F600 as a surrogate pair, little-endian.
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6)), "\xF0\x9F\x98\x80");
    // A lone surrogate and an odd last byte become U+FFFD.
    EXPECT_EQ(DecodeTextFile(std::string("\xFF\xFE\x3D\xD8"
                                         "A\0B",
                                         7)),
              "\xEF\xBF\xBD"
              "A\xEF\xBF\xBD");
}

// Without a mark every byte is read as Windows-1252, so UTF-8 text is encoded a second time.
TEST(DecodeTextFile, WithoutMarkTheBytesAreWindows1252) {
    EXPECT_EQ(DecodeTextFile("21\xB0 \x80"), "21\xC2\xB0 \xE2\x82\xAC");
    EXPECT_EQ(DecodeTextFile("\xC3\xA4"), "\xC3\x83\xC2\xA4") << "UTF-8 without a mark";
    EXPECT_EQ(DecodeTextFile(""), "");
}

// CR, LF and CR LF each end one line, so "\n\r" is two breaks; the last line always gets CR LF,
// and empty text stays empty.
TEST(NormalizeLineBreaks, EveryLineEndsInCrLf) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb", "a\r\nb\r\n"},
        {"a\rb\r", "a\r\nb\r\n"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"a\n\r", "a\r\n\r\n"},
        {"\n", "\r\n"},
        {"a\r\n\r\n", "a\r\n\r\n"},
        {"a\r\r\nb", "a\r\n\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormalizeLineBreaks(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace hox
