// Every step of a GET is an asynchronous operation on a local io_context, run
// until it completes, because only asynchronous operations honour the time
// limits of beast::tcp_stream.
#include "http/http_client.h"

#include <memory>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "formats/text.h"
#include "http/beast_names.h"

namespace hox {

// A GET's tie to its token. Cancel stops the io_context, which ends the step
// that runs; the check before each step, under the token's lock, keeps a
// Cancel that came between two steps from being undone by the restart.
class THttpCancelLink {
  public:
    THttpCancelLink(THttpCancel* token, asio::io_context& ioc) : FToken(token), FIoc(ioc) {
        if (FToken != nullptr) {
            std::lock_guard<std::mutex> lock(FToken->FLock);
            FToken->FAbort = [&ioc] { ioc.stop(); };
        }
    }
    ~THttpCancelLink() {
        if (FToken != nullptr) {
            std::lock_guard<std::mutex> lock(FToken->FLock);
            FToken->FAbort = nullptr;
        }
    }
    THttpCancelLink(const THttpCancelLink&) = delete;
    THttpCancelLink& operator=(const THttpCancelLink&) = delete;

    // Makes the io_context ready for the next step; false once cancelled.
    bool Restart() {
        if (FToken == nullptr) {
            FIoc.restart();
            return true;
        }
        std::lock_guard<std::mutex> lock(FToken->FLock);
        if (FToken->FCancelled) {
            return false;
        }
        FIoc.restart();
        return true;
    }

    bool Cancelled() const { return FToken != nullptr && FToken->Cancelled(); }

  private:
    THttpCancel* FToken;
    asio::io_context& FIoc;
};

void THttpCancel::Cancel() {
    std::lock_guard<std::mutex> lock(FLock);
    FCancelled = true;
    if (FAbort) {
        FAbort();
    }
}

bool THttpCancel::Cancelled() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FCancelled;
}

namespace {

// Runs one asynchronous step to its end. A cancelled step is left pending;
// the caller throws at once, and the step's handler is destroyed with the
// io_context without ever running.
template <class Initiate>
error_code RunOne(asio::io_context& ioc, THttpCancelLink& link, Initiate&& initiate) {
    auto result = std::make_shared<error_code>(asio::error::operation_aborted);
    if (!link.Restart()) {
        return *result;
    }
    initiate([result](error_code ec, auto&&...) { *result = ec; });
    ioc.run();
    return *result;
}

std::string Describe(const error_code& ec, std::chrono::milliseconds limit) {
    if (ec == beast::error::timeout) {
        return "no answer within " + std::to_string(limit.count()) + " ms";
    }
    return ec.message();
}

}  // namespace

std::string HttpGet(const std::string& host, uint16_t port, const std::string& path,
                    const THttpClientLimits& limits, THttpCancel* cancel) {
    // The path goes into the request line as it is.
    if (path.empty() || path[0] != '/' ||
        path.find_first_of(std::string(" \r\n\t\0", 5)) != std::string::npos) {
        throw EHttpClientError("Invalid request path \"" + path + "\"");
    }
    const std::string authority = HostPortText(host, port);
    const std::string url = "http://" + authority + path;

    asio::io_context ioc(1);
    tcp::resolver::results_type endpoints;
    error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
        endpoints = tcp::resolver::results_type::create(tcp::endpoint(address, port), host,
                                                        std::to_string(port));
    } else {
        tcp::resolver resolver(ioc);
        endpoints = resolver.resolve(host, std::to_string(port), ec);
        if (ec) {
            throw EHttpClientError("Cannot resolve \"" + host + "\": " + ec.message());
        }
    }

    beast::tcp_stream stream(ioc);
    THttpCancelLink link(cancel, ioc);
    auto step = [&](auto&& initiate) {
        error_code result = RunOne(ioc, link, initiate);
        if (link.Cancelled()) {
            throw EHttpClientError("GET " + url + " cancelled");
        }
        return result;
    };
    stream.expires_after(limits.ConnectTimeout);
    ec = step([&](auto&& done) { stream.async_connect(endpoints, std::move(done)); });
    if (ec) {
        throw EHttpClientError("Cannot connect to " + authority + ": " +
                               Describe(ec, limits.ConnectTimeout));
    }

    stream.expires_after(limits.AnswerTimeout);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + authority +
                                "\r\nUser-Agent: " + limits.UserAgent +
                                "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    ec = step(
        [&](auto&& done) { asio::async_write(stream, asio::buffer(request), std::move(done)); });
    http::response_parser<http::string_body> parser;
    parser.header_limit(64 << 10);
    parser.body_limit(limits.MaxBodyBytes);
    beast::flat_buffer buffer;
    if (!ec) {
        ec = step(
            [&](auto&& done) { http::async_read_header(stream, buffer, parser, std::move(done)); });
    }
    // Checked here and not left to the parser, which misses an announced
    // length over the limit when the body comes in the same read as the header.
    if (!ec && parser.content_length() && *parser.content_length() > limits.MaxBodyBytes) {
        ec = http::error::body_limit;
    }
    if (!ec && !parser.is_done()) {
        ec = step([&](auto&& done) { http::async_read(stream, buffer, parser, std::move(done)); });
    }
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.close();
    if (ec == http::error::body_limit) {
        throw EHttpClientError("GET " + url + ": the answer is larger than " +
                               std::to_string(limits.MaxBodyBytes) + " bytes");
    }
    if (ec) {
        throw EHttpClientError("GET " + url + " failed: " + Describe(ec, limits.AnswerTimeout));
    }
    const auto& response = parser.get();
    const int status = static_cast<int>(response.result_int());
    if (status < 200 || status > 299) {
        throw EHttpClientError("GET " + url + " answered " + std::to_string(status) + " " +
                                   response.reason().to_string(),
                               status);
    }
    return parser.release().body();
}

}  // namespace hox
