// Every step of a GET is an asynchronous operation on a local io_context, run
// until it completes, because only asynchronous operations honour the time
// limits of beast::tcp_stream.
#include "platform/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace hox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Starts one operation whose handler records only the error code and ignores any byte count. It
// then runs the context until no work is left. restart is needed because run returns immediately
// on a context that has already run out of work once.
template <class Initiate>
error_code RunOne(asio::io_context& ioc, Initiate&& initiate) {
    // Stays operation_aborted if the context ends without the handler ever running.
    error_code result = asio::error::operation_aborted;
    initiate([&result](error_code ec, auto&&...) { result = ec; });
    ioc.restart();
    ioc.run();
    return result;
}

std::string Describe(const error_code& ec, std::chrono::milliseconds limit) {
    if (ec == beast::error::timeout) {
        return "no answer within " + std::to_string(limit.count()) + " ms";
    }
    return ec.message();
}

}  // namespace

// Each step throws EHttpClientError on failure, and only a 2xx answer returns its body.
std::string HttpGet(const std::string& host, uint16_t port, const std::string& path,
                    const THttpClientLimits& limits) {
    // The path goes into the request line as it is.
    if (path.empty() || path[0] != '/' ||
        path.find_first_of(std::string(" \r\n\t\0", 5)) != std::string::npos) {
        // Reached for an empty path, one not starting with '/', or one holding space, CR, LF, tab
        // or NUL. The length 5 above keeps the NUL, where a C string would end.
        throw EHttpClientError("Invalid request path \"" + path + "\"");
    }
    // Any colon marks an IPv6 literal, which must be bracketed in the authority: "::1" on port
    // 8080 gives "[::1]:8080".
    const bool v6Literal = host.find(':') != std::string::npos;
    const std::string authority =
        (v6Literal ? "[" + host + "]" : host) + ":" + std::to_string(port);
    const std::string url = "http://" + authority + path;

    asio::io_context ioc(1);
    tcp::resolver::results_type endpoints;
    error_code ec;
    // A literal address skips the resolver; create builds a one-entry endpoint list from it.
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
    // One deadline covers the whole connect, including tries of every resolved endpoint in turn.
    stream.expires_after(limits.ConnectTimeout);
    ec = RunOne(ioc, [&](auto&& done) { stream.async_connect(endpoints, std::move(done)); });
    if (ec) {
        throw EHttpClientError("Cannot connect to " + authority + ": " +
                               Describe(ec, limits.ConnectTimeout));
    }

    // Set once, this deadline covers the write, the header read and the body read together.
    stream.expires_after(limits.AnswerTimeout);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + authority +
                                "\r\nUser-Agent: hoxmondata\r\nAccept: */*\r\n"
                                "Connection: close\r\n\r\n";
    ec = RunOne(ioc, [&](auto&& done) {
        asio::async_write(stream, asio::buffer(request), std::move(done));
    });
    http::response_parser<http::string_body> parser;
    // Headers are capped at 64 KiB (64 << 10).
    parser.header_limit(64 << 10);
    parser.body_limit(limits.MaxBodyBytes);
    beast::flat_buffer buffer;
    // After a failed write no read is attempted, but the stream is still shut down and closed
    // below.
    if (!ec) {
        ec = RunOne(ioc, [&](auto&& done) {
            http::async_read_header(stream, buffer, parser, std::move(done));
        });
    }
    // Checked here and not left to the parser, which misses an announced
    // length over the limit when the body comes in the same read as the header.
    if (!ec && parser.content_length() && *parser.content_length() > limits.MaxBodyBytes) {
        // E.g. Content-Length 2000000 with MaxBodyBytes 1000000 ends here before any body is read.
        ec = http::error::body_limit;
    }
    // The parser is already done after the header when the answer has no body, such as
    // Content-Length 0.
    if (!ec && !parser.is_done()) {
        ec = RunOne(
            ioc, [&](auto&& done) { http::async_read(stream, buffer, parser, std::move(done)); });
    }
    // Shutdown errors are ignored; the outcome is decided by ec alone.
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
    // The status is passed into the exception so callers can tell an HTTP refusal from a transport
    // failure.
    if (status < 200 || status > 299) {
        throw EHttpClientError("GET " + url + " answered " + std::to_string(status) + " " +
                                   response.reason().to_string(),
                               status);
    }
    // release moves the message out of the parser, so the body is returned without being copied.
    return parser.release().body();
}

}  // namespace hox
