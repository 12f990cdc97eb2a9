// The poll thread against real servers on 127.0.0.1: delivery of the body on
// the main thread, and the failures that must deliver nothing.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acquisition/data_poll.h"
#include "http/http_server.h"
#include "os/thread.h"
#include "support/dispatcher_env.h"

namespace hox {
namespace {

using namespace std::chrono_literals;

struct TDelivery {
    std::vector<std::string> texts;
    // Starts true and is combined with each delivery by AND, so it stays true when nothing was
    // delivered.
    bool onMainThread = true;
    void* sender = nullptr;
};

// Runs one poll to its end and returns what it delivered.
TDelivery Poll(int32_t port, THttpClientLimits limits = {}) {
    TDelivery d;
    TDataPoll poll("127.0.0.1", port, limits);
    // d is captured by reference; WaitFor returns before d is returned, so every delivery has
    // happened by then.
    poll.SetOnPollData([&](void* sender, const std::string& text) {
        d.texts.push_back(text);
        d.onMainThread = d.onMainThread && MainThread().IsMainThread();
        d.sender = sender;
    });
    poll.Start();
    poll.WaitFor();
    EXPECT_TRUE(poll.Finished());
    // The sender passed to the callback must be the poll itself, or null when nothing was
    // delivered.
    EXPECT_TRUE(d.sender == nullptr || d.sender == &poll);
    return d;
}

// An HTTP server on a port chosen at start (SetPort(0)). It answers every request with the fixed
// status and body, and records each requested Document in paths_, which is read only after the
// poll has finished.
class TDataService {
  public:
    TDataService(int status, std::string body) {
        FServer.SetPort(0);
        FServer.SetHandler(
            [this, status, body](const THttpRequestInfo& request, THttpResponseInfo& response) {
                paths_.push_back(request.Document);
                response.SetResponseNo(status);
                response.ContentType = "application/json";
                response.ContentStream = std::make_unique<TMemoryStream>(body);
            });
        FServer.Start();
    }
    int32_t Port() const { return FServer.Port(); }
    std::vector<std::string> paths_;

  private:
    THttpServer FServer;
};

TEST(PollTest, DeliversTheBodyOnTheMainThread) {
    struct TCase {
        const char* name;
        int status;
        std::string body;
        std::vector<std::string> delivered;
    };
    // The body arrives unchanged, except that the Windows-1252 byte B0 becomes the UTF-8 pair C2
    // B0. An empty body is still delivered. Status 500 or 404 delivers nothing.
    const std::vector<TCase> cases = {
        {"document",
         200,
         R"({"Data":[{"Index":3,"Wert":655}]})",
         {R"({"Data":[{"Index":3,"Wert":655}]})"}},
        {"Windows-1252 body", 200, "65\xB0", {"65\xC2\xB0"}},
        {"empty body", 200, "", {""}},
        {"error status", 500, "oops", {}},
        {"not found", 404, "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDataService service(c.status, c.body);
        const TDelivery d = Poll(service.Port());
        EXPECT_EQ(d.texts, c.delivered);
        EXPECT_TRUE(d.onMainThread);
        // Each poll asks for "/" exactly once, even when it delivers nothing.
        EXPECT_EQ(service.paths_, std::vector<std::string>{"/"});
    }
}

TEST(PollTest, RefusedConnectionDeliversNothing) {
    int32_t port;
    {
        // The server is destroyed at the end of this scope, so nothing listens on its port any
        // more; port 70000 is beyond the TCP range and cannot be reached at all.
        TDataService gone(200, "{}");
        port = gone.Port();
    }
    EXPECT_TRUE(Poll(port).texts.empty());
    EXPECT_TRUE(Poll(70000).texts.empty());
}

TEST(PollTest, AFinishedPollSaysWhyItFailed) {
    struct TCase {
        const char* name;
        int status;
        std::string body;
        bool handlerThrows;
        std::string failure;  // a part of it; empty: the poll delivered
    };
    const std::vector<TCase> cases = {
        {"delivered", 200, "{}", false, ""},
        {"error status", 500, "oops", false, "answered 500"},
        {"larger than a document can be", 200, std::string(kMaxPollDocumentBytes + 1, ' '), false,
         "larger than"},
        {"refused by the intake", 200, "{}", true, "no data document"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDataService service(c.status, c.body);
        TDataPoll poll("127.0.0.1", service.Port());
        if (c.handlerThrows) {
            poll.SetOnPollData(
                [](void*, const std::string&) { throw std::runtime_error("no data document"); });
        }
        poll.Start();
        poll.WaitFor();
        ASSERT_TRUE(poll.Finished());
        if (c.failure.empty()) {
            EXPECT_EQ(poll.Failure(), "");
        } else {
            EXPECT_NE(poll.Failure().find(c.failure), std::string::npos) << poll.Failure();
        }
    }
    int32_t port;
    {
        TDataService gone(200, "{}");
        port = gone.Port();
    }
    TDataPoll refused("127.0.0.1", port);
    refused.Start();
    refused.WaitFor();
    // The failure text names both host and port of the refused connection.
    EXPECT_NE(refused.Failure().find("Cannot connect to 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << refused.Failure();
}

// A peer that takes the connection and never answers holds the poll only for
// its time limit.
TEST(PollTest, SilentServerEndsWithinTheLimit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // sin_port stays 0, so bind takes a free port, and getsockname reads back which one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);  // the kernel completes the handshake; nobody reads
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    // Both limits are 300 ms; the 5 s bound leaves room for scheduling but would fail a poll that
    // waited for the system's own TCP timeouts.
    THttpClientLimits limits;
    limits.ConnectTimeout = 300ms;
    limits.AnswerTimeout = 300ms;
    const auto start = std::chrono::steady_clock::now();
    const TDelivery d = Poll(ntohs(addr.sin_port), limits);
    const auto took = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(d.texts.empty());
    EXPECT_LT(took, 5s);
}

// A handler that throws and a poll without any handler both still finish; each made its request,
// so the service saw two.
TEST(PollTest, HandlerErrorsAndNoHandlerEndQuietly) {
    TDataService service(200, "{}");
    TDataPoll failing("127.0.0.1", service.Port());
    failing.SetOnPollData([](void*, const std::string&) { throw std::runtime_error("bad"); });
    failing.Start();
    failing.WaitFor();
    EXPECT_TRUE(failing.Finished());

    TDataPoll unassigned("127.0.0.1", service.Port());
    unassigned.Start();
    unassigned.WaitFor();
    EXPECT_TRUE(unassigned.Finished());
    EXPECT_EQ(service.paths_.size(), 2u);
}

}  // namespace
}  // namespace hox
