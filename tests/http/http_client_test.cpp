/*
 * Tests HttpGet against a real in-process THttpServer whose status and body each test sets, and
 * against one-shot and silent listeners from the test support. The checks cover body bytes, error
 * statuses, size caps, refused paths, timeouts and cancellation. Failures arrive as
 * EHttpClientError, whose StatusCode is the HTTP status, or 0 when no HTTP answer came.
 * ParseHttpUrl is tested on its own at the end.
 */
#include "http/http_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "http/http_server.h"
#include "support/http_test_client.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

// A server whose answer the test sets.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests always read the actual port back from Port() rather than assuming one.
        FServer.SetPort(0);
        // The handler reads FStatus and FBody when each request arrives, so a test may change them
        // between calls. It also records the requested path in FPath, which stays empty until a
        // request gets through.
        FServer.SetHandler([this](const THttpRequestInfo& request, THttpResponseInfo& response) {
            FPath = request.Document;
            response.SetResponseNo(FStatus);
            response.ContentStream = std::make_unique<TMemoryStream>(FBody);
        });
        FServer.Start();
    }

    THttpServer FServer;
    int FStatus = 200;
    std::string FBody;
    std::string FPath;
};

TEST_F(HttpClientTest, ReturnsTheBodyBytesUnchanged) {
    const char raw[] = "{\"Data\":[{\"MIndex\":1,\"Wert\":\"40\xB0\"}]}\0end";
    // sizeof raw - 1 drops only the closing NUL, so the inner NUL and "end" are kept, which
    // std::string(raw) would cut off. Along with a byte above 0x7F, this shows that equality means
    // the bytes came back untouched.
    FBody = std::string(raw, sizeof raw - 1);
    EXPECT_EQ(HttpGet("127.0.0.1", FServer.Port(), "/"), FBody);
    EXPECT_EQ(FPath, "/");
    FBody.clear();
    // An empty 200 body comes back as an empty string, not as an error.
    EXPECT_EQ(HttpGet("127.0.0.1", FServer.Port(), "/values"), "");
    EXPECT_EQ(FPath, "/values");
}

TEST_F(HttpClientTest, ReachesIpv6AndNames) {
    FBody = "ok";
    EXPECT_EQ(HttpGet("localhost", FServer.Port(), "/"), "ok");
    // The IPv6 case runs only where the host has an IPv6 loopback.
    if (test::HaveIpv6Loopback()) {
        EXPECT_EQ(HttpGet("::1", FServer.Port(), "/"), "ok");
    }
}

TEST_F(HttpClientTest, ErrorStatusThrows) {
    FStatus = 404;
    FBody = "File not found";
    try {
        HttpGet("127.0.0.1", FServer.Port(), "/");
        FAIL() << "no exception";
    } catch (const EHttpClientError& e) {
        EXPECT_EQ(e.StatusCode(), 404);
    }
}

TEST_F(HttpClientTest, BodyOverTheCapThrows) {
    FBody = std::string(2048, 'x');
    THttpClientLimits limits;
    limits.MaxBodyBytes = 1024;
    // A 2048-byte body over a 1024-byte cap throws, while a body exactly at the cap is accepted.
    EXPECT_THROW(HttpGet("127.0.0.1", FServer.Port(), "/", limits), EHttpClientError);
    limits.MaxBodyBytes = 2048;
    EXPECT_EQ(HttpGet("127.0.0.1", FServer.Port(), "/", limits).size(), 2048u);
    // An announced length is refused before anything is set aside for it.
    test::TOneShotServer huge("HTTP/1.1 200 OK\r\nContent-Length: 100000000000\r\n\r\nabc");
    EXPECT_THROW(HttpGet("127.0.0.1", huge.Port(), "/"), EHttpClientError);
}

TEST_F(HttpClientTest, PathThatWouldChangeTheRequestIsRefused) {
    for (const char* path : {"", "noslash", "/a b", "/a\r\nX-Evil: 1"}) {
        EXPECT_THROW(HttpGet("127.0.0.1", FServer.Port(), path), EHttpClientError) << path;
    }
    // FPath was never set, so each bad path was refused before any request was sent.
    EXPECT_EQ(FPath, "");  // nothing reached the server
}

TEST(HttpClient, RefusedConnectionThrows) {
    uint16_t port;
    {
        THttpServer gone;
        gone.SetHandler([](const THttpRequestInfo&, THttpResponseInfo&) {});
        gone.Start();
        port = gone.Port();
    }
    // The server left scope before this GET, so its port refuses the connection. StatusCode 0
    // marks that no HTTP answer came, and the message names the host and port.
    try {
        HttpGet("127.0.0.1", port, "/");
        FAIL() << "no exception";
    } catch (const EHttpClientError& e) {
        EXPECT_EQ(e.StatusCode(), 0);
        EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)),
                  std::string::npos)
            << e.what();
    }
}

TEST(HttpClient, ServerThatNeverAnswersRunsIntoTheLimit) {
    test::TSilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    THttpClientLimits limits;
    // The silent listener never answers, so the 200 ms limit ends the GET, and that number appears
    // in the message.
    limits.AnswerTimeout = 200ms;
    try {
        HttpGet("127.0.0.1", silent.Port(), "/", limits);
        FAIL() << "no exception";
    } catch (const EHttpClientError& e) {
        EXPECT_NE(std::string(e.what()).find("no answer within 200 ms"), std::string::npos)
            << e.what();
    }
}

// The GET's outcome on a thread of its own: its error text, or "" for a body.
std::future<std::string> GetOnAThread(uint16_t port, const THttpClientLimits& limits,
                                      THttpCancel& cancel, std::thread& thread) {
    std::promise<std::string> outcome;
    std::future<std::string> result = outcome.get_future();
    // The promise is moved in, so the lambda must be mutable to call set_value. limits is copied,
    // but cancel is held by reference and must outlive the thread, which the test ensures by
    // joining first.
    thread = std::thread([port, limits, &cancel, outcome = std::move(outcome)]() mutable {
        try {
            HttpGet("127.0.0.1", port, "/", limits, &cancel);
            outcome.set_value("");
        } catch (const EHttpClientError& e) {
            outcome.set_value(e.what());
        }
    });
    return result;
}

TEST(HttpClient, CancelEndsAWaitingGetAtOnce) {
    test::TSilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    THttpClientLimits limits;
    // The 30 s limit is far longer than the 500 ms wait below, so only Cancel can end the GET in
    // time.
    limits.AnswerTimeout = 30s;
    THttpCancel cancel;
    std::thread thread;
    std::future<std::string> outcome = GetOnAThread(silent.Port(), limits, cancel, thread);

    // Wait for the request itself, so that the GET waits for the answer.
    pollfd p{silent.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    // Accepting the connection and then waiting for readable data on the peer proves the request
    // was sent.
    const int peer = ::accept4(silent.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    pollfd request{peer, POLLIN, 0};
    ASSERT_EQ(::poll(&request, 1, 10000), 1);

    cancel.Cancel();
    const bool ended = outcome.wait_for(500ms) == std::future_status::ready;
    if (!ended) {
        ::shutdown(peer, SHUT_RDWR);  // lets the thread end for the join
    }
    // The thread is joined before any ASSERT can return, since destroying a joinable std::thread
    // calls std::terminate.
    thread.join();
    ::close(peer);
    ASSERT_TRUE(ended) << "the GET waited on after Cancel";
    EXPECT_NE(outcome.get().find("cancelled"), std::string::npos);
    EXPECT_TRUE(cancel.Cancelled());
}

TEST(HttpClient, CancelledTokenFailsTheGetBeforeItConnects) {
    test::TSilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    THttpCancel cancel;
    cancel.Cancel();
    EXPECT_THROW(HttpGet("127.0.0.1", silent.Port(), "/", {}, &cancel), EHttpClientError);
    pollfd p{silent.fd(), POLLIN, 0};
    // poll returning 0 after 100 ms means no connection was waiting on the listener.
    EXPECT_EQ(::poll(&p, 1, 100), 0) << "no connection was made";
}

TEST(HttpClient, BrokenTransferThrows) {
    // Announces 100 bytes, sends 10 and hangs up.
    test::TOneShotServer peer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    // Ten of 100 announced bytes is an error, not a short body.
    EXPECT_THROW(HttpGet("127.0.0.1", peer.Port(), "/"), EHttpClientError);
}

TEST(HttpClient, AnswerEndedByClosingIsWhole) {
    // No length: the body ends where the peer closes.
    test::TOneShotServer peer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"Data\":[]}");
    EXPECT_EQ(HttpGet("127.0.0.1", peer.Port(), "/"), "{\"Data\":[]}");
}

}  // namespace
}  // namespace hox

namespace hox {
namespace {

TEST(ParseHttpUrl, TakesHttpAndHttpsUrlsApart) {
    struct TCase {
        const char* Text;
        bool Tls;
        const char* Host;
        uint16_t Port;
        const char* Target;
    };
    const TCase good[] = {
        {"https://ntfy.sh/kessel", true, "ntfy.sh", 443, "/kessel"},
        {"http://127.0.0.1:8080/hook?token=a", false, "127.0.0.1", 8080, "/hook?token=a"},
        {"http://nas.lan", false, "nas.lan", 80, "/"},
        {"https://nas.lan?x=1", true, "nas.lan", 443, "/?x=1"},
        {"https://[::1]:8443/a", true, "::1", 8443, "/a"},
        {"http://[fe80::1]/", false, "fe80::1", 80, "/"},
    };
    // A missing path becomes "/", and a bare query gets "/" in front. The default ports are 443
    // and 80, and brackets are stripped from IPv6 hosts.
    for (const TCase& c : good) {
        SCOPED_TRACE(c.Text);
        const std::optional<THttpUrl> url = ParseHttpUrl(c.Text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->Tls, c.Tls);
        EXPECT_EQ(url->Host, c.Host);
        EXPECT_EQ(url->Port, c.Port);
        EXPECT_EQ(url->Target, c.Target);
    }
    // These are refused: other or upper-case schemes, an empty host, ports that are 0, 65536,
    // empty or non-numeric, user info, a space, a fragment, an unclosed bracket or text after it,
    // and CR LF.
    for (const char* bad :
         {"ftp://x/", "https://", "https:///a", "http://x:0/", "http://x:65536/", "http://x:/",
          "http://x:8o/", "https://user:pw@x/", "http://x/a b", "http://x/#frag", "http://[::1/",
          "http://[::1]x/", "HTTP://x/", "http://x/\r\nHost: y"}) {
        EXPECT_FALSE(ParseHttpUrl(bad)) << bad;
    }
}

}  // namespace
}  // namespace hox
