// HTTP on I/O completion ports: the client's cancellation from another thread
// (the io_context stopped while an overlapped operation is pending), and the
// server's wait for a connection's next request, which on Windows reads its
// first bytes into a small buffer in place of a readiness wait, for hundreds
// of connections, and the connection budget.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "http/http_client.h"
#include "http/http_server.h"

namespace hox {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

// A GET on its own thread; its outcome is the body or the error's text.
std::future<std::string> GetAsync(uint16_t port, THttpCancel& cancel) {
    return std::async(std::launch::async, [port, &cancel] {
        THttpClientLimits limits;
        limits.ConnectTimeout = 10s;
        limits.AnswerTimeout = 60s;
        try {
            return HttpGet("127.0.0.1", port, "/", limits, &cancel);
        } catch (const EHttpClientError& e) {
            return std::string(e.what());
        }
    });
}

TEST(HttpClientWin, CancelEndsAWaitingGetAtOnce) {
    asio::io_context ioc;
    tcp::acceptor silent(ioc, tcp::endpoint(kLoopback, 0));
    const uint16_t port = silent.local_endpoint().port();
    // Rounds, so that a pending operation torn down with its io_context
    // shows as a crash or a hang.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        THttpCancel cancel;
        std::future<std::string> outcome = GetAsync(port, cancel);
        tcp::socket peer(ioc);
        silent.accept(peer);
        // The request has come: the GET waits for the answer.
        std::string request;
        asio::read_until(peer, asio::dynamic_buffer(request), "\r\n\r\n");
        cancel.Cancel();
        ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready)
            << "the GET waited on after Cancel";
        EXPECT_EQ(outcome.get(), "GET http://127.0.0.1:" + std::to_string(port) + "/ cancelled");
    }
}

TEST(HttpClientWin, CancelledTokenFailsTheGetBeforeItConnects) {
    asio::io_context ioc;
    tcp::acceptor silent(ioc, tcp::endpoint(kLoopback, 0));
    THttpCancel cancel;
    cancel.Cancel();
    EXPECT_NE(GetAsync(silent.local_endpoint().port(), cancel).get().find("cancelled"),
              std::string::npos);
    silent.non_blocking(true);
    tcp::socket peer(ioc);
    boost::system::error_code ec;
    silent.accept(peer, ec);
    EXPECT_EQ(ec, asio::error::would_block) << "no connection was made";
}

TEST(HttpClientWin, ServerThatNeverAnswersRunsIntoTheLimit) {
    asio::io_context ioc;
    tcp::acceptor silent(ioc, tcp::endpoint(kLoopback, 0));
    THttpClientLimits limits;
    limits.AnswerTimeout = 300ms;
    try {
        HttpGet("127.0.0.1", silent.local_endpoint().port(), "/", limits);
        ADD_FAILURE() << "answered";
    } catch (const EHttpClientError& e) {
        EXPECT_NE(std::string(e.what()).find("no answer within 300 ms"), std::string::npos)
            << e.what();
    }
}

class HttpServerWinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FServer.SetPort(0);
        FServer.SetBindAddress("127.0.0.1");
        FServer.SetHandler([](const THttpRequestInfo& request, THttpResponseInfo& response) {
            response.ContentText = "hello " + request.Document;
        });
        FServer.SetQuickTest([](const THttpRequestInfo&) { return true; });
    }
    void TearDown() override { FServer.Stop(); }

    // Sends one request on a kept-alive connection and reads the answer's head
    // and its body "hello PATH".
    static std::string Ask(tcp::socket& socket, const std::string& path) {
        asio::write(socket, asio::buffer("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n"));
        return ReadAnswer(socket, path);
    }
    static std::string ReadAnswer(tcp::socket& socket, const std::string& path) {
        std::string answer;
        asio::read_until(socket, asio::dynamic_buffer(answer), "hello " + path);
        return answer.substr(0, answer.find("\r\n"));
    }
    // Opens n connections to the server, each answered once for path and
    // kept alive.
    std::vector<std::unique_ptr<tcp::socket>> KeptAlive(int n, const std::string& path) {
        const tcp::endpoint server(kLoopback, FServer.Port());
        std::vector<std::unique_ptr<tcp::socket>> clients;
        for (int i = 0; i < n; ++i) {
            auto socket = std::make_unique<tcp::socket>(FIoc);
            socket->connect(server);
            EXPECT_EQ(Ask(*socket, path), "HTTP/1.1 200 OK") << i;
            clients.push_back(std::move(socket));
        }
        return clients;
    }

    asio::io_context FIoc;
    THttpServer FServer;
};

// Hundreds of idle kept-alive connections, each answered again after its
// wait; and a request that comes a byte at a time after the wait, whose first
// byte the wait itself read.
TEST_F(HttpServerWinTest, ManyKeptAliveConnectionsAnsweredAfterTheirWait) {
    FServer.Start();
    std::vector<std::unique_ptr<tcp::socket>> clients = KeptAlive(300, "/first");
    ASSERT_FALSE(HasFailure());
    for (size_t i = 0; i < clients.size(); ++i) {
        ASSERT_EQ(Ask(*clients[i], "/second"), "HTTP/1.1 200 OK") << i;
    }
    const std::string request = "GET /slow HTTP/1.1\r\nHost: h\r\n\r\n";
    for (char c : request) {
        asio::write(*clients.front(), asio::buffer(&c, 1));
    }
    EXPECT_EQ(ReadAnswer(*clients.front(), "/slow"), "HTTP/1.1 200 OK");
}

// At the budget a new connection takes the place of the connection idle the
// longest: that one is closed, the new one answered.
TEST_F(HttpServerWinTest, BudgetEvictsTheLongestIdle) {
    THttpServerLimits limits;
    limits.MaxConnections = 100;
    limits.IdleTimeout = 120s;
    FServer.SetLimits(limits);
    FServer.Start();
    std::vector<std::unique_ptr<tcp::socket>> clients = KeptAlive(100, "/idle");
    ASSERT_FALSE(HasFailure());
    tcp::socket newcomer(FIoc);
    newcomer.connect(tcp::endpoint(kLoopback, FServer.Port()));
    EXPECT_EQ(Ask(newcomer, "/new"), "HTTP/1.1 200 OK");
    // A connection left open would run into the receive time limit.
    using TReceiveLimit = asio::detail::socket_option::integer<SOL_SOCKET, SO_RCVTIMEO>;
    clients.front()->set_option(TReceiveLimit(10000));
    char byte = 0;
    boost::system::error_code ec;
    clients.front()->read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset)
        << "the longest idle connection was not closed: " << ec.message();
    EXPECT_EQ(Ask(*clients.back(), "/still"), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace hox
