/*
 * Starts a real THttpServer on loopback and drives it over raw sockets, checking both what reaches
 * the handler and what goes back on the wire. The fixture passes each test's handler, limits and a
 * log sink to FServer; the sink collects lines under a mutex because the server calls it from its
 * own threads, and tests read them back through Logs(). Connect and Exchange dial FServer.Port(),
 * so Start must run before either. Tests that need an order between handler and client use
 * promises: the handler signals that it has entered, then blocks until the test releases it.
 */
#include "http/http_server.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "os/errors.h"
#include "support/http_test_client.h"
#include "support/temp_dir.h"

namespace hox {
namespace {

using test::TempDir;
using test::TestResponse;
using test::TestSocket;

// Polls the condition every 2 ms and returns false after 10 seconds, so a timing expectation fails
// instead of hanging the run.
template <class TCond>
bool WaitUntil(TCond cond) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class HttpServerTest : public ::testing::Test {
  protected:
    // Port 0 leaves the choice of port to the system; tests read the bound port back through
    // FServer.Port(). Handler, log sink and limits must all be set before Start.
    void Start(THttpHandler handler, const THttpServerLimits& limits = {}) {
        FServer.SetPort(0);
        FServer.SetHandler(std::move(handler));
        FServer.SetLogHandler([this](const std::string& text) {
            std::lock_guard lock(FMu);
            FLogs.push_back(text);
        });
        FServer.SetLimits(limits);
        FServer.Start();
    }
    // A handler that answers "hello" and counts its calls.
    void StartHello(const THttpServerLimits& limits = {}) {
        Start(
            [this](const THttpRequestInfo&, THttpResponseInfo& response) {
                ++FCalls;
                response.ContentText = "hello";
            },
            limits);
    }
    // receiveBuffer is passed through to TestSocket; the tests that leave a large body unread pass
    // 4096.
    TestSocket Connect(int receiveBuffer = 0) {
        return TestSocket("127.0.0.1", FServer.Port(), receiveBuffer);
    }
    // Each call opens its own connection. head tells ReadResponse not to wait for a body after a
    // HEAD answer, even when Content-Length is set.
    std::optional<TestResponse> Exchange(const std::string& request, bool head = false) {
        TestSocket s = Connect();
        EXPECT_TRUE(s.Send(request));
        return s.ReadResponse(head);
    }
    std::vector<std::string> Logs() {
        std::lock_guard lock(FMu);
        return FLogs;
    }

    // Atomic because the handler increments it on a server thread while the test thread reads it.
    std::atomic<int> FCalls = 0;
    std::mutex FMu;
    std::vector<std::string> FLogs;
    // Declared last, so that its last log lines, written when it stops, still
    // find the fixture.
    THttpServer FServer;
};

// The fixed seed gives the same bytes on every run; each char keeps only the low byte of the
// generator's 32-bit output.
std::string RandomBytes(size_t n) {
    std::mt19937 gen(42);
    std::string bytes(n, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(gen());
    }
    return bytes;
}

TEST_F(HttpServerTest, DecodesDocumentAndParams) {
    struct TCase {
        const char* Request;
        const char* Method;
        const char* Document;
        std::vector<std::string> Params;
    };
    const TCase cases[] = {
        {"GET /a%20b+c/%C3%A4.html?x=1&y=a+b%26c&&z HTTP/1.1\r\nHost: h\r\n\r\n",
         "GET",
         "/a b+c/\xC3\xA4.html",
         {"x=1", "y=a b&c", "z"}},
        // Form fields come before the query's.
        {"POST /form.html?q=2 HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-"
         "urlencoded; charset=UTF-8\r\nContent-Length: 14\r\n\r\nf=1&g=%C3%A4+z",
         "POST",
         "/form.html",
         {"f=1", "g=\xC3\xA4 z", "q=2"}},
        // A body of another kind gives no parameters.
        {"POST /form.html?q=2 HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n"
         "Content-Length: 3\r\n\r\nf=1",
         "POST",
         "/form.html",
         {"q=2"}},
        {"HEAD /x.hox?Format=json HTTP/1.1\r\nHost: h\r\n\r\n", "HEAD", "/x.hox", {"Format=json"}},
        {"GET http://example.org:8080/p/q.css?a=%3D HTTP/1.1\r\nHost: h\r\n\r\n",
         "GET",
         "/p/q.css",
         {"a=="}},
        {"GET /100%/%zz HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/100%/%zz", {}},
        {"GET / HTTP/1.0\r\n\r\n", "GET", "/", {}},
    };
    // The handler copies the request under the mutex on a server thread. Exchange returns only
    // after the answer, so each case reads the copy its own request left.
    std::mutex mu;
    THttpRequestInfo seen;
    Start([&](const THttpRequestInfo& request, THttpResponseInfo&) {
        std::lock_guard lock(mu);
        seen = request;
    });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Request);
        // HEAD cases read without a body; expecting one would make the reader wait for bytes that
        // never come.
        auto r = Exchange(c.Request, std::string(c.Method) == "HEAD");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200);
        std::lock_guard lock(mu);
        EXPECT_EQ(seen.Method, c.Method);
        EXPECT_EQ(seen.Document, c.Document);
        EXPECT_EQ(seen.Params, c.Params);
        // The handler also sees the peer's address as text, here the IPv4 loopback the client
        // dialed.
        EXPECT_EQ(seen.RemoteAddress, "127.0.0.1");
    }
}

// The request is refused with 400 and the connection is closed before the handler runs, as FCalls
// staying 0 shows.
TEST_F(HttpServerTest, EscapedNulInPathIsRefused) {
    StartHello();
    TestSocket s = Connect();
    s.Send("GET /secret.txt%00.png HTTP/1.1\r\nHost: h\r\n\r\n");
    auto r = s.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(s.WaitClosed());
    EXPECT_EQ(FCalls, 0);
}

// A handler that sets nothing yields 200 OK with Content-Length 0 and no Content-Type header.
TEST_F(HttpServerTest, DefaultAnswerIsEmpty200) {
    Start([](const THttpRequestInfo&, THttpResponseInfo&) {});
    auto r = Exchange("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->reason, "OK");
    EXPECT_EQ(r->Header("content-length"), "0");
    EXPECT_FALSE(r->HasHeader("content-type"));
}

TEST_F(HttpServerTest, StatusAndReasonAsTheHandlerSetsThem) {
    Start([](const THttpRequestInfo& request, THttpResponseInfo& response) {
        response.SetResponseNo(404);
        if (request.Document == "/custom") {
            // Both the reason text and the body replace the standard ones for this document only;
            // /x keeps the standard "Not Found".
            response.ResponseText = "Param \"Width\" wrong or missing\r\nX-Evil: 1";
            response.ContentText = "Wrong Param Width";
        }
    });
    auto standard = Exchange("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->status, 404);
    EXPECT_EQ(standard->reason, "Not Found");
    auto custom = Exchange("GET /custom HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(custom);
    // A line break in the reason cannot forge a header.
    EXPECT_EQ(custom->reason, "Param \"Width\" wrong or missingX-Evil: 1");
    EXPECT_FALSE(custom->HasHeader("x-evil"));
    EXPECT_EQ(custom->body, "Wrong Param Width");
    EXPECT_EQ(custom->Header("content-type"), "text/html");
}

TEST_F(HttpServerTest, HeadGetsTheLengthButNoBody) {
    StartHello();
    TestSocket s = Connect();
    // Both requests at once: a body after the HEAD answer would spoil the second.
    s.Send("HEAD /a HTTP/1.1\r\nHost: h\r\n\r\nGET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    auto head = s.ReadResponse(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->Header("content-length"), "5");
    auto get = s.ReadResponse();
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 200);
    EXPECT_EQ(get->body, "hello");
}

TEST_F(HttpServerTest, AnswersHeldWholeCarryATagAndAClientThatHasTheBodyGets304) {
    std::atomic<int> version = 1;
    Start([&version](const THttpRequestInfo& request, THttpResponseInfo& response) {
        if (request.Document == "/own") {
            response.AddHeader("ETag", "\"mine\"");
        }
        if (request.Document == "/source") {
            struct TOnce : THttpBodySource {
                // std::exchange leaves Piece empty, so the second call yields an empty piece after
                // "streamed".
                void NextPiece(std::string& out) override { out = std::exchange(Piece, ""); }
                std::string Piece = "streamed";
            };
            response.ContentSource = std::make_unique<TOnce>();
            return;
        }
        response.ContentType = "text/plain";
        response.ContentText = "version " + std::to_string(version.load());
    });
    auto first = Exchange("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(first);
    const std::string tag = first->Header("etag");
    // The tag is computed from the body's bytes, the same way the protocol's BodyETag does it.
    EXPECT_EQ(tag, BodyETag("version 1"));

    // Asked again with the tag: no body, no length, the server's headers still.
    TestSocket s = Connect();
    // The first request lists an unrelated tag before the right one, to exercise list matching;
    // the second is a HEAD. All three requests go out in one write.
    s.Send("GET /a HTTP/1.1\r\nHost: h\r\nIf-None-Match: \"x\", " + tag +
           "\r\n\r\nHEAD /a HTTP/1.1\r\nHost: h\r\nIf-None-Match: " + tag +
           "\r\n\r\nGET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    for (int i = 0; i < 2; ++i) {
        // i == 1 is the HEAD answer, read without a body.
        auto again = s.ReadResponse(i == 1);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 304);
        EXPECT_EQ(again->reason, "Not Modified");
        EXPECT_EQ(again->Header("etag"), tag);
        EXPECT_FALSE(again->HasHeader("content-length"));
        EXPECT_FALSE(again->HasHeader("content-type"));
        // A 304 drops the length and type but keeps the server's own headers such as nosniff.
        EXPECT_EQ(again->Header("x-content-type-options"), "nosniff");
    }
    // The connection stays usable: the third answer is read whole after them.
    auto whole = s.ReadResponse();
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, "version 1");

    // A changed body gets a new tag, and the old one no longer matches.
    version = 2;
    // The body has changed, so the old tag no longer matches and a full 200 with the new tag comes
    // back.
    auto changed = Exchange("GET /a HTTP/1.1\r\nHost: h\r\nIf-None-Match: " + tag + "\r\n\r\n");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body, "version 2");
    EXPECT_EQ(changed->Header("etag"), BodyETag("version 2"));

    // The handler's own tag is the one sent and matched; POST answers and
    // streamed ones get none.
    auto own = Exchange("GET /own HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(own->Header("etag"), "\"mine\"");
    // A tag set by the handler is used for matching as well as sending.
    own = Exchange("GET /own HTTP/1.1\r\nHost: h\r\nIf-None-Match: \"mine\"\r\n\r\n");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 304);
    // A POST answer gets no tag even though its body is held whole.
    auto post = Exchange("POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 200);
    EXPECT_FALSE(post->HasHeader("etag"));
    auto streamed = Exchange("GET /source HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(streamed);
    EXPECT_EQ(streamed->status, 200);
    EXPECT_FALSE(streamed->HasHeader("etag"));
}

TEST_F(HttpServerTest, OtherMethodsGet405WithoutReachingTheHandler) {
    StartHello();
    TestSocket s = Connect();
    // Each request carries a two-byte body. The next one on the same connection still parses, so
    // the body of a refused request is consumed, not left in the stream.
    for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH", "BREW"}) {
        SCOPED_TRACE(method);
        s.Send(std::string(method) + " /a HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nab");
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 405);
        EXPECT_EQ(r->Header("allow"), "GET, HEAD, POST");
    }
    // The server answers 405 itself, so the handler never runs.
    EXPECT_EQ(FCalls, 0);
    // The connection stays usable.
    s.Send("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
    auto r = s.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
}

TEST_F(HttpServerTest, ServeFileSendsBytesAndHeaders) {
    TempDir dir;
    // The odd size spans several reads and does not end on a round boundary.
    const std::string bytes = RandomBytes(200 * 1024 + 17);  // several chunks
    const std::string png = dir.Write("logo.png", bytes);
    const std::string empty = dir.Write("empty.JPG", "");
    Start([&](const THttpRequestInfo& request, THttpResponseInfo& response) {
        if (request.Document == "/typed") {
            response.ContentType = "application/x-custom";
        }
        // ServeFile sets the type from the file's extension unless the handler already set one,
        // and adds a Content-Disposition naming the file.
        ServeFile(response, request.Document == "/empty" ? empty : png);
        // Text set after ServeFile is ignored: the file stays the body.
        response.ContentText = "ignored: the file is the body";
    });
    TestSocket s = Connect();
    s.Send("GET /logo.png HTTP/1.1\r\nHost: h\r\n\r\n");
    auto r = s.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->Header("content-type"), "image/x-png");
    EXPECT_EQ(r->Header("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(r->Header("content-disposition"), "attachment; filename=\"logo.png\";");
    // Compared with == so a failure does not print 200 KB of bytes.
    EXPECT_TRUE(r->body == bytes);

    // HEAD, a preset content type and an empty file, all on the same connection.
    s.Send("HEAD /logo.png HTTP/1.1\r\nHost: h\r\n\r\n");
    auto head = s.ReadResponse(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->Header("content-length"), std::to_string(bytes.size()));
    s.Send("GET /typed HTTP/1.1\r\nHost: h\r\n\r\n");
    auto typed = s.ReadResponse();
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->Header("content-type"), "application/x-custom");
    EXPECT_TRUE(typed->body == bytes);
    s.Send("GET /empty HTTP/1.1\r\nHost: h\r\n\r\n");
    auto none = s.ReadResponse();
    ASSERT_TRUE(none);
    // The upper-case "JPG" still maps to image/jpeg, and the empty file gives length 0 with the
    // same headers.
    EXPECT_EQ(none->Header("content-type"), "image/jpeg");
    EXPECT_EQ(none->Header("content-length"), "0");
    EXPECT_EQ(none->Header("content-disposition"), "attachment; filename=\"empty.JPG\";");
}

TEST_F(HttpServerTest, ServeFileOfAMissingFileFailsBeforeAnythingIsSent) {
    TempDir dir;
    // Write creates a real file in the temporary directory; the suffix turns its path into one
    // that does not exist.
    const std::string missing = dir.Write("x", "") + "-missing.png";
    Start([&](const THttpRequestInfo&, THttpResponseInfo& response) {
        ServeFile(response, missing);
    });
    auto r = Exchange("GET /x.png HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    // Opening fails while the status can still change, so the answer is a 500 with an empty body
    // and one log line naming the path.
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->Header("content-length"), "0");
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("-missing.png"), std::string::npos) << Logs()[0];
}

TEST_F(HttpServerTest, FileThatFailsAfterTheHeaderClosesTheConnection) {
    // 32 MiB, far more than the small receive buffer and the kernel's send buffer can absorb, so
    // the server is still writing when the file shrinks.
    constexpr size_t kSize = 32 << 20;
    TempDir dir;
    const std::string path = dir.Write("big.bmp", std::string(kSize, 'b'));
    Start([&](const THttpRequestInfo&, THttpResponseInfo& response) { ServeFile(response, path); });
    TestSocket s = Connect(4096);
    s.Send("GET /big.bmp HTTP/1.1\r\nHost: h\r\n\r\n");
    // Waiting for the end of the head confirms the length was already announced before the file is
    // truncated.
    ASSERT_TRUE(s.ReadUntil("\r\n\r\n"));
    // The server is stuck writing to a client that does not read; the file
    // shrinks under it.
    std::filesystem::resize_file(path, 0);
    std::string received = s.ReadAll();
    // The server can no longer send the announced length, so the body comes up short; it logs
    // "ended early" and closes rather than leave the client waiting for bytes that will not come.
    EXPECT_LT(received.size(), kSize);
    ASSERT_TRUE(WaitUntil([&] { return !Logs().empty(); }));
    EXPECT_NE(Logs()[0].find("ended early"), std::string::npos) << Logs()[0];
}

TEST_F(HttpServerTest, ContentStreamIsSentWholeInsteadOfText) {
    // Built with an explicit length because the bytes include NULs.
    const std::string bytes("BM\0\0\x01\x02\xFF", 7);
    Start([&](const THttpRequestInfo&, THttpResponseInfo& response) {
        response.ContentText = "not this";
        response.ContentType = "image/bmp";
        response.ContentStream = std::make_unique<TMemoryStream>(bytes);
        // The seek is ignored, and a stream takes priority over ContentText.
        response.ContentStream->Seek(3);  // sent whole all the same
    });
    auto r = Exchange("GET /g.hox HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Header("content-type"), "image/bmp");
    EXPECT_EQ(r->body, bytes);
}

// Gives its pieces one per call, then either the end or an error.
class TPieces : public THttpBodySource {
  public:
    TPieces(std::vector<std::string> pieces, bool failAtEnd)
        : FPieces(std::move(pieces)), FFail(failAtEnd) {}
    // Appends one piece per call. After the last one it returns leaving out unchanged, or throws
    // when failAtEnd is set.
    void NextPiece(std::string& out) override {
        if (FNext < FPieces.size()) {
            out += FPieces[FNext++];
        } else if (FFail) {
            throw EInOutError("the disk is gone");
        }
    }

  private:
    std::vector<std::string> FPieces;
    bool FFail;
    size_t FNext = 0;
};

TEST_F(HttpServerTest, ContentSourceGoesOutInChunksOrUpToTheClose) {
    Start([](const THttpRequestInfo& request, THttpResponseInfo& response) {
        response.ContentType = "text/csv";
        response.ContentSource = std::make_unique<TPieces>(
            std::vector<std::string>{"ab", std::string(70000, 'c')}, request.Document == "/fail");
    });
    // Chunk sizes are hexadecimal: 2 for "ab", and 11170 for 70000.
    const std::string chunked = "2\r\nab\r\n11170\r\n" + std::string(70000, 'c') + "\r\n";
    TestSocket keptAlive = Connect();
    // Two answers on one connection: the end of the first is framed.
    keptAlive.Send(
        "GET /ok HTTP/1.1\r\nHost: h\r\n\r\nGET /ok HTTP/1.1\r\nHost: h\r\n"
        "Connection: close\r\n\r\n");
    // ReadAll reads until the server closes, which it does after answering the second request's
    // Connection: close.
    const std::string both = keptAlive.ReadAll();
    const size_t first = both.find("\r\n\r\n");
    ASSERT_NE(first, std::string::npos) << both;
    EXPECT_NE(both.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_EQ(both.find("Content-Length"), std::string::npos);
    // The first body ends with the zero chunk "0\r\n\r\n", five bytes, right before the second
    // answer's head.
    EXPECT_EQ(both.compare(first + 4, chunked.size() + 5, chunked + "0\r\n\r\n"), 0);
    EXPECT_TRUE(both.ends_with("\r\n\r\n" + chunked + "0\r\n\r\n"));

    TestSocket old = Connect();
    // An HTTP/1.0 client cannot take chunks, so the pieces go out raw and the close marks the end.
    old.Send("GET /ok HTTP/1.0\r\n\r\n");
    const std::string plain = old.ReadAll();
    EXPECT_EQ(plain.find("Transfer-Encoding"), std::string::npos);
    EXPECT_TRUE(plain.ends_with("\r\n\r\nab" + std::string(70000, 'c'))) << plain.size();

    // A source that fails once its answer has begun cuts it short: the
    // closing chunk never comes.
    TestSocket failing = Connect();
    failing.Send("GET /fail HTTP/1.1\r\nHost: h\r\n\r\n");
    const std::string cut = failing.ReadAll();
    // Both pieces arrive as chunks, then the connection closes without the zero chunk, so the
    // client can tell the body is cut short.
    EXPECT_TRUE(cut.ends_with(chunked)) << cut.size();
    ASSERT_TRUE(WaitUntil([&] { return !Logs().empty(); }));
    EXPECT_NE(Logs()[0].find("the disk is gone"), std::string::npos) << Logs()[0];
}

TEST_F(HttpServerTest, CharSetEncodesTheText) {
    struct TCase {
        const char* CharSet;
        const char* ContentType;
        std::string Body;
    };
    const TCase cases[] = {
        {"UTF-8", "text/html; charset=UTF-8",
         "Gr\xC3\xBC\xC3\x9F"
         "e 40 \xC2\xB0"},
        {"", "text/html",
         "Gr\xC3\xBC\xC3\x9F"
         "e 40 \xC2\xB0"},
        {"windows-1252", "text/html; charset=windows-1252",
         "Gr\xFC\xDF"
         "e 40 \xB0"},
    };
    // Captured by reference and changed between requests; each Exchange completes before the next
    // change, so the handler reads the value for its own case.
    std::string charSet;
    Start([&](const THttpRequestInfo&, THttpResponseInfo& response) {
        response.ContentType = "text/html";
        response.CharSet = charSet;
        response.ContentText =
            "Gr\xC3\xBC\xC3\x9F"
            "e 40 \xC2\xB0";
    });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.CharSet);
        charSet = c.CharSet;
        auto r = Exchange("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_TRUE(r);
        // An empty CharSet adds no charset parameter and sends the UTF-8 text unchanged. A named
        // one is added to the type and the text is re-encoded into it.
        EXPECT_EQ(r->Header("content-type"), c.ContentType);
        EXPECT_EQ(r->body, c.Body);
    }
}

TEST_F(HttpServerTest, HandlerExceptionGives500AndALogLine) {
    Start([](const THttpRequestInfo&, THttpResponseInfo& response) {
        response.ContentText = "half done";
        throw std::runtime_error("disk on fire");
    });
    TestSocket s = Connect();
    s.Send("GET /page.html HTTP/1.1\r\nHost: h\r\n\r\n");
    auto r = s.ReadResponse();
    ASSERT_TRUE(r);
    // The text the handler set before throwing is discarded, so a half-built answer never goes
    // out.
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->reason, "Internal Server Error");
    EXPECT_EQ(r->body, "");
    ASSERT_EQ(Logs().size(), 1u);
    // The log line names the requested document and the exception's message.
    EXPECT_NE(Logs()[0].find("/page.html"), std::string::npos);
    EXPECT_NE(Logs()[0].find("disk on fire"), std::string::npos);
    // The connection survives.
    s.Send("GET /page.html HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_TRUE(s.ReadResponse());
}

TEST_F(HttpServerTest, MalformedRequestsGet400AndClose) {
    StartHello();
    for (const char* request : {
             "GARBAGE\r\n\r\n",
             "GET / FTP/1.1\r\n\r\n",
             "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
             "POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
             "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nabcdef",
             "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         }) {
        SCOPED_TRACE(request);
        TestSocket s = Connect();
        s.Send(request);
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        // Each case fails to parse: bad request line, wrong protocol, header without a colon,
        // non-numeric length, two conflicting lengths, bad chunk size. Each gets 400 with
        // Connection: close before the handler runs.
        EXPECT_EQ(r->status, 400);
        EXPECT_EQ(r->Header("connection"), "close");
        EXPECT_TRUE(s.WaitClosed());
    }
    EXPECT_EQ(FCalls, 0);
}

TEST_F(HttpServerTest, OversizedHeaderGets431) {
    StartHello();
    TestSocket s = Connect();
    // A single header value of 20 KiB exceeds the default head limit, so the request is refused
    // with 431 and the connection closed.
    s.Send("GET / HTTP/1.1\r\nHost: h\r\nX-Pad: " + std::string(20 * 1024, 'a') + "\r\n\r\n");
    auto r = s.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 431);
    EXPECT_TRUE(s.WaitClosed());
    EXPECT_EQ(FCalls, 0);
}

TEST_F(HttpServerTest, OversizedBodyGets413) {
    THttpServerLimits limits;
    limits.MaxBodyBytes = 1000;
    StartHello(limits);
    {
        // Refused on the announced length, before the body is sent.
        TestSocket s = Connect();
        // The announced length alone exceeds MaxBodyBytes, so the refusal comes before any body
        // byte.
        s.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2000000\r\n\r\n");
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_TRUE(s.WaitClosed());
    }
    {
        // The same with the body in the same packet as the header.
        TestSocket s = Connect();
        s.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 2000\r\n\r\n" +
               std::string(2000, 'z'));
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_TRUE(s.WaitClosed());
    }
    {
        // A chunked body has no length in advance.
        TestSocket s = Connect();
        std::string chunk(600, 'x');
        // Chunk size 258 is hexadecimal for 600; two chunks total 1200 bytes, over the limit of
        // 1000, found only as the chunks arrive.
        s.Send("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n258\r\n" + chunk +
               "\r\n258\r\n" + chunk + "\r\n0\r\n\r\n");
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 413);
        EXPECT_TRUE(s.WaitClosed());
    }
    EXPECT_EQ(FCalls, 0);
    // A body of exactly MaxBodyBytes is accepted, so the limit is inclusive.
    auto small = Exchange("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 1000\r\n\r\n" +
                          std::string(1000, 'y'));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200);
}

TEST_F(HttpServerTest, ExpectContinueGetsAnInterimAnswer) {
    StartHello();
    TestSocket s = Connect();
    s.Send("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    // The interim 100 answer comes before the body is sent, and the test reads it as an answer of
    // its own.
    auto interim = s.ReadResponse();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->status, 100);
    s.Send("a=1");
    auto r = s.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
}

TEST_F(HttpServerTest, KeepAliveFollowsTheRequest) {
    StartHello();
    {
        TestSocket s = Connect();
        // HTTP/1.0 without a keep-alive header closes after the answer.
        s.Send("GET / HTTP/1.0\r\n\r\n");
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Header("connection"), "close");
        EXPECT_TRUE(s.WaitClosed());
    }
    {
        TestSocket s = Connect();
        for (int i = 0; i < 3; ++i) {
            // HTTP/1.0 that asks for keep-alive keeps the connection across all three requests.
            s.Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
            auto r = s.ReadResponse();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->Header("connection"), "keep-alive");
        }
        // HTTP/1.1 with Connection: close is honoured and the server closes.
        s.Send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        auto last = s.ReadResponse();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->Header("connection"), "close");
        EXPECT_TRUE(s.WaitClosed());
    }
}

TEST_F(HttpServerTest, SlowClientHoldsNeitherOthersNorItsThreadForever) {
    THttpServerLimits limits;
    limits.RequestTimeout = std::chrono::milliseconds(300);
    StartHello(limits);
    TestSocket slow = Connect();
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        // One byte at a time; the whole request would take far longer than the limit.
        const std::string request =
            "GET /slow HTTP/1.1\r\nHost: h\r\nX-Pad: " + std::string(200, 'a') + "\r\n\r\n";
        for (char c : request) {
            // Send fails once the server has closed, which ends the thread early.
            if (stop || !slow.Send(std::string_view(&c, 1))) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Meanwhile a normal request is answered.
    auto r = Exchange("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
    // The trickling client is cut off although it kept sending.
    std::string answer = slow.ReadAll();
    stop = true;
    trickle.join();
    // The slow client gets no answer at all, only the close, and FCalls counts only the normal
    // request.
    EXPECT_EQ(answer, "");
    EXPECT_EQ(FCalls, 1);
}

TEST_F(HttpServerTest, IdleKeptAliveConnectionIsClosed) {
    THttpServerLimits limits;
    limits.IdleTimeout = std::chrono::milliseconds(200);
    StartHello(limits);
    TestSocket s = Connect();
    s.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(s.ReadResponse());
    // After the answer the kept-alive connection sits idle past 200 ms and the server closes it,
    // taking ConnectionCount back to 0.
    EXPECT_TRUE(s.WaitClosed());
    EXPECT_TRUE(WaitUntil([&] { return FServer.ConnectionCount() == 0; }));
}

TEST_F(HttpServerTest, ClientThatDoesNotReadIsCutOff) {
    constexpr size_t kBody = 32 << 20;
    THttpServerLimits limits;
    limits.WriteTimeout = std::chrono::milliseconds(200);
    Start(
        [this](const THttpRequestInfo&, THttpResponseInfo& response) {
            ++FCalls;
            response.ContentStream = std::make_unique<TMemoryStream>(std::string(kBody, 'x'));
        },
        limits);
    TestSocket s = Connect(4096);
    s.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    // The client reads nothing; the server gives up on it and closes.
    ASSERT_TRUE(WaitUntil([&] { return FCalls == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return FServer.ConnectionCount() == 0; }));
    EXPECT_LT(s.ReadAll().size(), kBody);
}

// Connections in the middle of a request are never closed to make room.
TEST_F(HttpServerTest, ConnectionsBeyondTheBudgetAreTurnedAwayWhenNoneIsIdle) {
    THttpServerLimits limits;
    limits.MaxConnections = 2;
    StartHello(limits);
    std::vector<TestSocket> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(Connect());
        // Half a request head keeps each connection mid-request, so neither counts as idle.
        held.back().Send("GET / HTTP/1.1\r\n");
    }
    {
        TestSocket extra = Connect();
        // The extra connection gets a 503 at once and is closed, so ReadAll returns.
        std::string answer = extra.ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
    }
    held[0].Close();
    // Closing one held connection frees a place for the next Exchange.
    ASSERT_TRUE(WaitUntil([&] { return FServer.ConnectionCount() == 1; }));
    auto r = Exchange("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
    // The second held connection survived the refusal and completes its request.
    held[1].Send("Host: h\r\n\r\n");
    r = held[1].ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
}

TEST_F(HttpServerTest, AtTheBudgetTheLongestIdleConnectionMakesRoom) {
    THttpServerLimits limits;
    limits.MaxConnections = 2;
    // One I/O thread: the connections fall idle in the order they were answered.
    limits.IoThreads = 1;
    StartHello(limits);
    TestSocket older = Connect();
    TestSocket newer = Connect();
    for (TestSocket* s : {&older, &newer}) {
        s->Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        ASSERT_TRUE(s->ReadResponse());
    }
    // At the budget of 2, this third connection makes the server close older, the one idle
    // longest.
    auto r = Exchange("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
    EXPECT_TRUE(older.WaitClosed());
    newer.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    r = newer.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");
    // The eviction writes exactly one log line.
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("closed the one idle the longest"), std::string::npos) << Logs()[0];
}

// The request limit runs from a new connection's start, and from the first
// byte of a later request on a kept-alive one, however long it may idle.
TEST_F(HttpServerTest, RequestNotWholeInTimeIsCutOffOnANewOrAKeptAliveConnection) {
    THttpServerLimits limits;
    limits.RequestTimeout = std::chrono::milliseconds(300);
    StartHello(limits);
    for (bool keptAlive : {false, true}) {
        SCOPED_TRACE(keptAlive);
        TestSocket s = Connect();
        if (keptAlive) {
            s.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
            ASSERT_TRUE(s.ReadResponse());
        }
        std::atomic<bool> stop = false;
        std::thread trickle([&] {
            // The whole request would take far longer than the limit.
            const std::string request = "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n";
            for (char c : request) {
                if (stop || !s.Send(std::string_view(&c, 1))) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::string answer = s.ReadAll();
        stop = true;
        trickle.join();
        EXPECT_EQ(answer, "");
    }
    // Only the first request of the kept-alive case was complete, so the handler ran once.
    EXPECT_EQ(FCalls, 1);
    ASSERT_FALSE(Logs().empty());
    // The log line states the limit in milliseconds.
    EXPECT_NE(Logs()[0].find("did not send its request within 300 ms"), std::string::npos)
        << Logs()[0];
}

TEST_F(HttpServerTest, StopWaitsForHandlersClosesConnectionsAndFreesThePort) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> handlerDone = false;
    Start([&](const THttpRequestInfo& request, THttpResponseInfo&) {
        if (request.Document == "/block") {
            entered.set_value();
            released.wait();
            handlerDone = true;
        }
    });
    const uint16_t port = FServer.Port();
    TestSocket idle = Connect();
    idle.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(idle.ReadResponse());
    TestSocket busy = Connect();
    busy.Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
    entered.get_future().wait();

    bool doneWhenStopReturned = false;
    // Stop runs on its own thread while the handler is blocked. The handler is released only
    // afterwards, so Stop must wait for it, and handlerDone is read right after Stop returns.
    std::thread stopper([&] {
        FServer.Stop();
        doneWhenStopReturned = handlerDone;
    });
    release.set_value();
    stopper.join();
    EXPECT_TRUE(doneWhenStopReturned);
    EXPECT_FALSE(FServer.Active());
    // The idle kept-alive connection is closed by Stop as well.
    EXPECT_TRUE(idle.WaitClosed());

    // Nothing listens any more, and the port can be taken again.
    TestSocket refused("127.0.0.1", port);
    // A file descriptor of -1 means the connection was refused.
    EXPECT_EQ(refused.fd(), -1);
    THttpServer again;
    again.SetPort(port);
    again.SetHandler([](const THttpRequestInfo&, THttpResponseInfo&) {});
    // A new server can bind the same port straight after Stop.
    EXPECT_NO_THROW(again.Start());
    EXPECT_EQ(again.Port(), port);
}

TEST_F(HttpServerTest, PortInUseGivesAClearError) {
    StartHello();
    THttpServer second;
    second.SetPort(FServer.Port());
    second.SetHandler([](const THttpRequestInfo&, THttpResponseInfo&) {});
    try {
        second.Start();
        FAIL() << "started on a port in use";
    } catch (const EHttpServerError& e) {
        // The error names the port and says it is in use; the second server stays inactive.
        EXPECT_NE(std::string(e.what()).find(std::to_string(FServer.Port())), std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(second.Active());
}

TEST_F(HttpServerTest, AnswersOnIpv6LoopbackToo) {
    if (!test::HaveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 on this machine";
    }
    std::mutex mu;
    std::string remote;
    Start([&](const THttpRequestInfo& request, THttpResponseInfo&) {
        std::lock_guard lock(mu);
        remote = request.RemoteAddress;
    });
    TestSocket s("::1", FServer.Port());
    ASSERT_NE(s.fd(), -1);
    s.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    ASSERT_TRUE(s.ReadResponse());
    std::lock_guard lock(mu);
    // The handler sees the IPv6 loopback address as text.
    EXPECT_EQ(remote, "::1");
}

TEST_F(HttpServerTest, DefaultListensOnEveryAddressAndSaysWhetherIpv6IsAmongThem) {
    StartHello();
    // With no bind address, ListensOnIPv6 matches whether the machine has IPv6 loopback.
    EXPECT_EQ(FServer.ListensOnIPv6(), test::HaveIpv6Loopback());
    TestSocket other("127.0.0.2", FServer.Port());  // loopback, but not 127.0.0.1
    EXPECT_NE(other.fd(), -1);
    FServer.Stop();
    // After Stop nothing listens, so ListensOnIPv6 turns false.
    EXPECT_FALSE(FServer.ListensOnIPv6());
}

// A bind address keeps every other address out, and tells its family.
TEST_F(HttpServerTest, BindAddressIsTheOnlyOneListenedOn) {
    struct TCase {
        const char* Bind;
        const char* Reachable;
        const char* Refused;
        bool Ipv6;
    };
    const TCase cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.2", false},
        {"::1", "::1", "127.0.0.1", true},
        {"0.0.0.0", "127.0.0.2", "::1", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Bind);
        // Cases that bind or refuse an IPv6 address are skipped on machines without IPv6 loopback.
        const bool needsIpv6 = std::string(c.Bind).find(':') != std::string::npos ||
                               std::string(c.Refused).find(':') != std::string::npos;
        if (needsIpv6 && !test::HaveIpv6Loopback()) {
            continue;
        }
        THttpServer server;
        server.SetPort(0);
        server.SetBindAddress(c.Bind);
        server.SetHandler([](const THttpRequestInfo&, THttpResponseInfo& response) {
            response.ContentText = "hello";
        });
        server.Start();
        EXPECT_EQ(server.ListensOnIPv6(), c.Ipv6);
        TestSocket reachable(c.Reachable, server.Port());
        ASSERT_NE(reachable.fd(), -1);
        reachable.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_TRUE(reachable.ReadResponse());
        TestSocket refused(c.Refused, server.Port());
        EXPECT_EQ(refused.fd(), -1);
    }
}

TEST_F(HttpServerTest, ListensOnEveryListedAddressOnOnePort) {
    if (!test::HaveIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    // Listen addresses are set before Start; all of them share the one port the server takes.
    FServer.SetListenAddresses({"127.0.0.1", "::1"});
    StartHello();
    EXPECT_TRUE(FServer.ListensOnIPv6());
    for (const char* address : {"127.0.0.1", "::1"}) {
        TestSocket s(address, FServer.Port());
        ASSERT_NE(s.fd(), -1) << address;
        s.Send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        EXPECT_TRUE(s.ReadResponse()) << address;
    }
    // An address not on the list is refused even though it is loopback.
    EXPECT_EQ(TestSocket("127.0.0.2", FServer.Port()).fd(), -1);
}

TEST_F(HttpServerTest, BindAddressThatIsNoAddressIsRefused) {
    FServer.SetBindAddress("localhost");
    try {
        StartHello();
        FAIL() << "started on a name";
    } catch (const EHttpServerError& e) {
        // A host name is not resolved; the error quotes it and says it is not an IP address.
        EXPECT_NE(std::string(e.what()).find("\"localhost\": not an IP address"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(FServer.Active());
}

TEST_F(HttpServerTest, SlowHandlerDoesNotStallAQuickRequest) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    THttpServerLimits limits;
    limits.IoThreads = 1;
    // The predicate marks requests that must not wait behind a slow handler. /quick is answered
    // even though the one I/O thread's other request is still blocked.
    FServer.SetQuickTest(
        [](const THttpRequestInfo& request) { return request.Document == "/quick"; });
    Start(
        [&](const THttpRequestInfo& request, THttpResponseInfo& response) {
            if (request.Document == "/slow") {
                entered.set_value();
                released.wait();
            }
            response.ContentText = request.Document;
        },
        limits);
    TestSocket slow = Connect();
    slow.Send("GET /slow HTTP/1.1\r\nHost: h\r\n\r\n");
    entered.get_future().wait();
    // Answered while the slow handler still waits on the only worker.
    auto quick = Exchange("GET /quick HTTP/1.1\r\nHost: h\r\n\r\n");
    // Released only after the quick answer has arrived, so that answer cannot have waited for the
    // slow one.
    release.set_value();
    ASSERT_TRUE(quick);
    EXPECT_EQ(quick->body, "/quick");
    auto r = slow.ReadResponse();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "/slow");
}

// Which of two sockets has an answer (or its end) first.
size_t FirstToAnswer(const TestSocket& a, const TestSocket& b) {
    // Waits up to 10 s for either socket to have data or to hang up, then returns 0 if the first
    // is ready and 1 otherwise.
    pollfd fds[] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
    EXPECT_GT(poll(fds, 2, 10000), 0);
    return (fds[0].revents & (POLLIN | POLLHUP)) != 0 ? 0 : 1;
}

// With the one worker busy and the one place to wait taken, a further slow
// request is answered 503 at once; the waiting one is answered later.
TEST_F(HttpServerTest, RequestsBeyondTheWorkersAndTheirQueueGet503) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    THttpServerLimits limits;
    // One worker busy with /block and one place in the queue: of the two later requests one waits
    // and one is refused.
    limits.Workers = 1;
    limits.MaxWaitingRequests = 1;
    Start(
        [&](const THttpRequestInfo& request, THttpResponseInfo& response) {
            if (request.Document == "/block") {
                entered.set_value();
                released.wait();
            }
            response.ContentText = request.Document;
        },
        limits);
    TestSocket blocked = Connect();
    blocked.Send("GET /block HTTP/1.1\r\nHost: h\r\n\r\n");
    entered.get_future().wait();
    std::vector<TestSocket> more;
    for (int i = 0; i < 2; ++i) {
        more.push_back(Connect());
        more.back().Send("GET /later HTTP/1.1\r\nHost: h\r\n\r\n");
    }
    // Which request is refused depends on arrival order; the refused one answers at once, while
    // the queued one stays silent until release.
    const size_t refused = FirstToAnswer(more[0], more[1]);
    auto busy = more[refused].ReadResponse();
    // Released after the 503 was read, so the queued answer could not come first.
    release.set_value();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 503);
    auto waited = more[1 - refused].ReadResponse();
    ASSERT_TRUE(waited);
    EXPECT_EQ(waited->status, 200);
    EXPECT_EQ(waited->body, "/later");
    auto first = blocked.ReadResponse();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, "/block");
    ASSERT_EQ(Logs().size(), 1u);
    // The refusal writes one log line.
    EXPECT_NE(Logs()[0].find("turned away"), std::string::npos) << Logs()[0];
}

// Counts the log lines that contain the given text.
size_t CountContaining(const std::vector<std::string>& lines, std::string_view part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [part](const auto& line) {
        return line.find(part) != std::string::npos;
    }));
}

// The summary of a flood that stopped comes from a timer, a period later.
TEST_F(HttpServerTest, RepeatedHandlerErrorsWriteOneLineThenACount) {
    THttpServerLimits limits;
    // Long enough that the five requests fall within one period even on a
    // loaded machine or under an emulator; the count comes when it ends.
    limits.LogPeriod = std::chrono::seconds(2);
    Start([](const THttpRequestInfo&,
             THttpResponseInfo&) { throw std::runtime_error("disk on fire"); },
          limits);
    TestSocket s = Connect();
    for (int i = 0; i < 5; ++i) {
        s.Send("GET /page.html HTTP/1.1\r\nHost: h\r\n\r\n");
        auto r = s.ReadResponse();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 500);
    }
    ASSERT_TRUE(
        WaitUntil([&] { return CountContaining(Logs(), "more handler errors in the last") > 0; }));
    const auto logs = Logs();
    EXPECT_EQ(CountContaining(logs, "disk on fire"), 1u);
    // The first error is logged in full; the other four appear only as a count once the period
    // ends, for two lines in all.
    EXPECT_EQ(CountContaining(logs, "4 more handler errors in the last"), 1u);
    EXPECT_EQ(logs.size(), 2u);
}

// Stop writes what is still held back.
TEST_F(HttpServerTest, RepeatedRefusalsWriteOneLineThenACountAtStop) {
    THttpServerLimits limits;
    limits.MaxConnections = 1;
    StartHello(limits);
    TestSocket held = Connect();
    // Half a request keeps the only allowed connection busy, so there is no idle one to close and
    // every extra connection is refused.
    held.Send("GET / HTTP/1.1\r\n");
    for (int i = 0; i < 5; ++i) {
        TestSocket extra = Connect();
        std::string answer = extra.ReadAll();
        EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
    }
    // Stop flushes the count held back for the current period.
    FServer.Stop();
    const auto logs = Logs();
    // The line states the connection count, here 1 from MaxConnections.
    EXPECT_EQ(CountContaining(logs, "refused: 1 connections are open and none is idle"), 1u);
    EXPECT_EQ(CountContaining(logs, "4 more connections refused in the last"), 1u);
    EXPECT_EQ(logs.size(), 2u);
}

}  // namespace
}  // namespace hox
