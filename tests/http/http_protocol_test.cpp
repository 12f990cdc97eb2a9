// The protocol's tables and texts without a server: content types, reason
// texts, URL decoding, form parameters and the head of an answer.
#include "http/http_protocol.h"

#include <filesystem>
#include <initializer_list>

#include <gtest/gtest.h>

namespace hox {
namespace {

// Each name maps to a type by its last extension, compared without regard to case: "Page.HTM" and
// "logo.PNG" match like lower-case names. A dot in a directory ("dir.d/noextension"), a trailing
// dot ("dot.") and an unknown extension all fall to application/octet-stream.
TEST(MimeTypeForFile, BuiltInEntriesThenSystemThenDefault) {
    struct TCase {
        const char* Name;
        const char* Type;
    };
    for (const TCase& c : std::initializer_list<TCase>{
             {"index.html", "text/html"},
             {"/www/sub/Page.HTM", "text/html"},
             {"style.css", "text/css"},
             {"app.js", "text/javascript"},
             {"logo.PNG", "image/x-png"},
             {"a.jpg", "image/jpeg"},
             {"a.jpeg", "image/jpeg"},
             {"graph.bmp", "image/bmp"},
             {"noextension", "application/octet-stream"},
             {"dir.d/noextension", "application/octet-stream"},
             {"dot.", "application/octet-stream"},
             {"x.no-such-extension-anywhere", "application/octet-stream"},
         }) {
        EXPECT_EQ(MimeTypeForFile(c.Name), c.Type) << c.Name;
    }
    // The PDF expectation is checked only where the system's mime.types file exists, so the test
    // still passes on machines without one.
    if (std::filesystem::exists("/etc/mime.types")) {
        EXPECT_EQ(MimeTypeForFile("manual.PDF"), "application/pdf");
    }
}

TEST(HttpStatusText, StandardReasonTexts) {
    EXPECT_EQ(HttpStatusText(200), "OK");
    EXPECT_EQ(HttpStatusText(404), "Not Found");
    EXPECT_EQ(HttpStatusText(500), "Internal Server Error");
    // A code with no standard reason, such as 299, gives an empty text rather than an error.
    EXPECT_EQ(HttpStatusText(299), "");
    THttpResponseInfo response;
    // SetResponseNo also fills ResponseText with the standard reason, so a handler that sets only
    // the number still sends a proper status line.
    response.SetResponseNo(503);
    EXPECT_EQ(response.ResponseText, "Service Unavailable");
}

TEST(UrlDecode, EscapesAndPlus) {
    // With the flag false a '+' stays literal; with it true '+' becomes a space. "%2B" decodes to
    // '+' in both modes, so an escaped plus never turns into a space.
    EXPECT_EQ(UrlDecode("a+b%20c%2Bd", false), "a+b c+d");
    EXPECT_EQ(UrlDecode("a+b%20c%2Bd", true), "a b c+d");
    // Hex digits are accepted in either case, and the decoded bytes are returned raw, with no
    // check that they form valid UTF-8.
    EXPECT_EQ(UrlDecode("%e4%C3%a4", false), "\xE4\xC3\xA4");
    EXPECT_EQ(UrlDecode("50%", false), "50%");
    EXPECT_EQ(UrlDecode("%4", false), "%4");
    // An escape that is cut short or has a non-hex digit is copied through unchanged and decoding
    // resumes after it: "%g1" and the lone "%" stay as they are, and the following "%41" becomes
    // 'A'.
    EXPECT_EQ(UrlDecode("%g1%%41", false), "%g1%A");
}

TEST(RequestTarget, PathQueryAndFormBody) {
    THttpRequestInfo info;
    // The absolute target loses its scheme, host and port. The path is decoded without turning '+'
    // into a space, while query and form values do turn it. The content type matches despite mixed
    // case and the blanks before ';'.
    ASSERT_TRUE(ParseRequestTarget("http://h:8080/a%20b+c?x=1&&y=a+b%26c&",
                                   "Application/X-WWW-Form-Urlencoded \t; charset=UTF-8",
                                   "f=%C3%A4+z", info));
    EXPECT_EQ(info.Document, "/a b+c");
    // Body fields come before query fields, and the empty pairs left by "&&" and the trailing '&'
    // are dropped.
    EXPECT_EQ(info.Params, (std::vector<std::string>{"f=\xC3\xA4 z", "x=1", "y=a b&c"}));

    info = THttpRequestInfo();
    // A target with no path gives "/", and a text/plain body is not read as form fields.
    ASSERT_TRUE(ParseRequestTarget("http://h", "text/plain", "f=1", info));
    EXPECT_EQ(info.Document, "/");
    EXPECT_TRUE(info.Params.empty());
    // An escaped NUL in the path makes parsing fail instead of producing a document name with an
    // embedded zero.
    EXPECT_FALSE(ParseRequestTarget("/a%00.html", "", "", info));
}

TEST(ResponseBody, StreamThenEncodedTextNoneWithoutBody) {
    THttpResponseInfo response;
    response.ContentText = "\xC3\xA4";
    std::string encoded;
    // The text goes out as it is when no CharSet is set. Naming a CharSet re-encodes it, a
    // ContentStream replaces the text, and a 204 status sends no body even though a stream is set.
    EXPECT_EQ(ResponseBody(response, encoded), "\xC3\xA4");
    response.CharSet = "ISO-8859-1";
    EXPECT_EQ(ResponseBody(response, encoded), "\xE4");
    response.ContentStream = std::make_unique<TMemoryStream>("bytes");
    EXPECT_EQ(ResponseBody(response, encoded), "bytes");
    response.SetResponseNo(204);
    EXPECT_EQ(ResponseBody(response, encoded), "");
}

TEST(ResponseHead, HeadersInOrderAndHandlerTextsCannotBreakLines) {
    THttpResponseInfo response;
    response.SetResponseNo(404);
    response.ContentType = "text/plain";
    response.CharSet = "utf-8";
    response.AddHeader("X-Evil", "a\r\nSet-Cookie: b");
    std::string head = BuildResponseHead(response, 12, true, true);
    // The status line comes first and Date follows it directly.
    EXPECT_EQ(head.rfind("HTTP/1.1 404 Not Found\r\nDate: ", 0), 0u) << head;
    EXPECT_NE(head.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nX-Evil: aSet-Cookie: b\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Length: 12\r\nConnection: keep-alive\r\n\r\n"),
              std::string::npos)
        << head;

    response = THttpResponseInfo();
    response.SetResponseNo(304);
    head = BuildResponseHead(response, 0, false, false);
    // A 304 answer carries neither a length nor a type, even though the length argument is 0.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("\r\nConnection: close\r\n\r\n")) << head;
}

TEST(ETag, FollowsTheBytesAndStaysTheSameAcrossBuilds) {
    // A tag sent before an upgrade must still name the same body after it.
    EXPECT_EQ(BodyETag(""), "\"0-cbf29ce484222325\"");
    // The tag depends only on the bytes, not on how the string was built.
    EXPECT_EQ(BodyETag("hello"), BodyETag(std::string("hel") + "lo"));
    const std::string page(1000, 'x');
    std::string changed = page;
    changed[997] = 'y';  // in the tail, past the last whole word
    std::string early = page;
    early[3] = 'y';
    EXPECT_NE(BodyETag(page), BodyETag(changed));
    EXPECT_NE(BodyETag(page), BodyETag(early));
    EXPECT_NE(BodyETag(page), BodyETag(page + "x"));
    // The tag starts with the body length in hexadecimal: 1000 bytes give "3e8".
    EXPECT_TRUE(BodyETag(page).starts_with("\"3e8-")) << BodyETag(page);
}

TEST(ETag, IfNoneMatchNamesTheTag) {
    struct TCase {
        const char* header;
        bool matches;
    };
    const TCase cases[] = {
        {"\"5-a\"", true},
        {"W/\"5-a\"", true},
        {"\"1-b\", \"5-a\"", true},
        {" \"1-b\" ,\t\"5-a\" ", true},
        {"*", true},
        {"", false},
        {"\"5-b\"", false},
        {"5-a", false},
        {"\"5-a", false},
        {",,", false},
    };
    for (const TCase& c : cases) {
        // A weak prefix "W/" still matches, as do lists with blanks around the commas and the
        // wildcard "*". Unquoted or unterminated tags, empty lists and lists of empty entries
        // never match.
        EXPECT_EQ(ETagListMatches(c.header, "\"5-a\""), c.matches) << c.header;
    }
}

}  // namespace
}  // namespace hox
