// Every step of a GET is an asynchronous operation on a local io_context, run
// until it completes, because only asynchronous operations honour the time
// limits of beast::tcp_stream.
#include "http/http_client.h"

#include <memory>
#include <optional>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#if HOX_TLS
#include <boost/asio/ssl.hpp>
#endif

#include "formats/text.h"
#include "http/beast_names.h"
#include "http/tls_roots.h"

namespace hox {

// A GET's tie to its token. Cancel stops the io_context, which ends the step
// that runs; the check before each step, under the token's lock, keeps a
// Cancel that came between two steps from being undone by the restart.
class THttpCancelLink {
  public:
    // The hook captures ioc by reference. In HttpGet and HttpPost, ioc is declared before the
    // link, so the link is destroyed first and clears the hook while ioc still exists.
    THttpCancelLink(THttpCancel* token, asio::io_context& ioc) : FToken(token), FIoc(ioc) {
        if (FToken != nullptr) {
            std::lock_guard<std::mutex> lock(FToken->FLock);
            FToken->FAbort = [&ioc] { ioc.stop(); };
        }
    }
    ~THttpCancelLink() {
        if (FToken != nullptr) {
            std::lock_guard<std::mutex> lock(FToken->FLock);
            // This is cleared under the token's lock, so a Cancel that races with the end of a GET
            // either stops this io_context while it still exists or finds no hook.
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

    // After each step this tells a stop caused by Cancel apart from a step that simply completed.
    bool Cancelled() const { return FToken != nullptr && FToken->Cancelled(); }

  private:
    THttpCancel* FToken;
    asio::io_context& FIoc;
};

void THttpCancel::Cancel() {
    std::lock_guard<std::mutex> lock(FLock);
    FCancelled = true;
    if (FAbort) {
        // io_context::stop may be called from any thread; it makes the run in progress return
        // without running the pending handler.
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
    // The slot starts as operation_aborted, so a step that never ran or never finished reports an
    // error, never success. The handler keeps its own share of the slot for as long as the handler
    // lives.
    auto result = std::make_shared<error_code>(asio::error::operation_aborted);
    if (!link.Restart()) {
        return *result;
    }
    // Extra completion arguments, such as a byte count or the connected endpoint, are ignored.
    initiate([result](error_code ec, auto&&...) { *result = ec; });
    // With one operation and no other work, run returns when that operation completes or when
    // Cancel stops the context.
    ioc.run();
    return *result;
}

std::string Describe(const error_code& ec, std::chrono::milliseconds limit) {
    // A tcp_stream deadline that expires gives beast::error::timeout. With a 3000 ms limit the
    // text reads "no answer within 3000 ms".
    if (ec == beast::error::timeout) {
        return "no answer within " + std::to_string(limit.count()) + " ms";
    }
    return ec.message();
}

}  // namespace

namespace {

// A literal address skips the resolver and becomes a one-entry result. A name is resolved
// synchronously, so it counts towards neither time limit and a cancel cannot interrupt it.
tcp::resolver::results_type Resolve(asio::io_context& ioc, const std::string& host, uint16_t port) {
    error_code ec;
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (!ec) {
        return tcp::resolver::results_type::create(tcp::endpoint(address, port), host,
                                                   std::to_string(port));
    }
    tcp::resolver resolver(ioc);
    tcp::resolver::results_type endpoints = resolver.resolve(host, std::to_string(port), ec);
    if (ec) {
        throw EHttpClientError("Cannot resolve \"" + host + "\": " + ec.message());
    }
    return endpoints;
}

// One request on a fresh connection: connect, the TLS handshake when the
// stream has one (handshake), the request's bytes, the answer. what names
// the request in the texts of its failures ("GET http://...").
template <class Stream, class Handshake>
std::string Exchange(asio::io_context& ioc, Stream& stream, THttpCancelLink& link,
                     const tcp::resolver::results_type& endpoints, Handshake&& handshake,
                     const std::string& request, const std::string& authority,
                     const std::string& what, const THttpClientLimits& limits) {
    auto& socket = beast::get_lowest_layer(stream);
    // Every step, the TLS handshake included, goes through here. A cancel throws whatever error
    // the step had, so the caller never sees an aborted error as its own.
    auto step = [&](auto&& initiate) {
        error_code result = RunOne(ioc, link, initiate);
        if (link.Cancelled()) {
            throw EHttpClientError(what + " cancelled");
        }
        return result;
    };
    socket.expires_after(limits.ConnectTimeout);
    error_code ec = step([&](auto&& done) { socket.async_connect(endpoints, std::move(done)); });
    if (ec) {
        throw EHttpClientError("Cannot connect to " + authority + ": " +
                               Describe(ec, limits.ConnectTimeout));
    }

    // One deadline is set for everything from here on: handshake, write, header and body. A slow
    // trickle of bytes therefore cannot stretch the answer beyond AnswerTimeout.
    socket.expires_after(limits.AnswerTimeout);
    ec = handshake(step);
    if (ec) {
        throw EHttpClientError(what + ": no TLS connection: " + Describe(ec, limits.AnswerTimeout));
    }
    // A failed write is not thrown here. It skips both reads and is reported below, after the
    // socket is closed.
    ec = step(
        [&](auto&& done) { asio::async_write(stream, asio::buffer(request), std::move(done)); });
    http::response_parser<http::string_body> parser;
    // Headers may take up to 64 KiB (64 << 10 = 65536 bytes).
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
    // A message needing no body, such as one with Content-Length: 0, is complete after the header,
    // so the second read is skipped.
    if (!ec && !parser.is_done()) {
        ec = step([&](auto&& done) { http::async_read(stream, buffer, parser, std::move(done)); });
    }
    error_code ignored;
    // The socket is closed on every path that gets this far, before any error is thrown; errors
    // from the shutdown are ignored.
    socket.socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket.close();
    if (ec == http::error::body_limit) {
        throw EHttpClientError(what + ": the answer is larger than " +
                               std::to_string(limits.MaxBodyBytes) + " bytes");
    }
    if (ec) {
        throw EHttpClientError(what + " failed: " + Describe(ec, limits.AnswerTimeout));
    }
    const auto& response = parser.get();
    const int status = static_cast<int>(response.result_int());
    // Redirects (3xx) are not followed; they fail like any other status outside 200–299, with the
    // first 300 bytes of the body kept.
    if (status < 200 || status > 299) {
        throw EHttpClientError(
            what + " answered " + std::to_string(status) + " " + response.reason().to_string(),
            status, response.body().substr(0, EHttpClientError::kAnswerKept));
    }
    return parser.release().body();
}

bool HasBreaks(std::string_view text) {
    // The explicit length of 3 puts the NUL byte into the set; a plain literal would end before
    // it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The POST over TLS 1.2 or 1.3, with the server's chain and name checked.
std::string PostTls(asio::io_context& ioc, THttpCancelLink& link,
                    const tcp::resolver::results_type& endpoints, const THttpUrl& url,
                    const std::string& caFile, const std::string& request,
                    const std::string& authority, const std::string& what,
                    const THttpClientLimits& limits) {
#if HOX_TLS
    namespace ssl = asio::ssl;
    ssl::context context(ssl::context::tls_client);
    // SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are switched off, which leaves TLS 1.2 and 1.3.
    // verify_peer makes the handshake fail when the chain does not lead to a loaded CA.
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    context.set_verify_mode(ssl::verify_peer);
    error_code ec;
    if (caFile.empty()) {
        // An empty CaFile means the system's roots. The call returns an error text, which is empty
        // on success.
        const std::string failed = UseSystemCertificates(context.native_handle());
        if (!failed.empty()) {
            throw EHttpClientError(what +
                                   ": cannot read the CA certificates of the system: " + failed);
        }
    } else {
        context.load_verify_file(caFile, ec);
        if (ec) {
            throw EHttpClientError(what + ": cannot read the CA certificates " + caFile + ": " +
                                   ec.message());
        }
    }
    ssl::stream<beast::tcp_stream> stream(ioc, context);
    // The parse is used only to tell an address from a name. ec is set for a name, and only a name
    // gets the SNI extension.
    asio::ip::make_address(url.Host, ec);
    // Server names go into the handshake for servers with several
    // certificates; addresses have no place there.
    if (ec && SSL_set_tlsext_host_name(stream.native_handle(), url.Host.c_str()) != 1) {
        throw EHttpClientError(what + ": the host name does not fit the TLS handshake");
    }
    // The certificate's name must match url.Host, checked during the handshake.
    stream.set_verify_callback(ssl::host_name_verification(url.Host));
    // The handshake goes through Exchange's step, so it gets the answer deadline and the cancel
    // check like every other step.
    auto handshake = [&stream](auto& step) {
        return step([&stream](auto&& done) {
            stream.async_handshake(ssl::stream_base::client, std::move(done));
        });
    };
    return Exchange(ioc, stream, link, endpoints, handshake, request, authority, what, limits);
#else
    (void)ioc, (void)link, (void)endpoints, (void)url, (void)caFile, (void)request, (void)authority,
        (void)limits;
    throw EHttpClientError(what + ": this build has no HTTPS");
#endif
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
    asio::io_context ioc(1);
    // The link is made after resolving. A Cancel during resolution only sets the flag, and the
    // first Restart then refuses to connect.
    const tcp::resolver::results_type endpoints = Resolve(ioc, host, port);
    beast::tcp_stream stream(ioc);
    THttpCancelLink link(cancel, ioc);
    // Connection: close makes each connection carry exactly one request, whose answer ends when
    // the server closes.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + authority +
                                "\r\nUser-Agent: " + limits.UserAgent +
                                "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    return Exchange(
        ioc, stream, link, endpoints, [](auto&&) { return error_code(); }, request, authority,
        "GET http://" + authority + path, limits);
}

std::optional<THttpUrl> ParseHttpUrl(std::string_view text) {
    THttpUrl url;
    std::string_view rest;
    // The scheme fixes the default port: 443 for https, and THttpUrl's default of 80 for http.
    if (text.starts_with("https://")) {
        url.Tls = true;
        url.Port = 443;
        rest = text.substr(8);
    } else if (text.starts_with("http://")) {
        rest = text.substr(7);
    } else {
        return std::nullopt;
    }
    // The whole text is scanned. Space, control bytes and DEL are refused; bytes from 0x80 up
    // pass.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    const size_t slash = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) {
        url.Target = std::string(rest.substr(slash));
        if (url.Target.front() == '?') {
            url.Target.insert(0, "/");
        }
    }
    // '@' is refused only in the authority; '#' is refused anywhere in the target.
    if (authority.find('@') != std::string_view::npos ||
        url.Target.find('#') != std::string::npos) {
        return std::nullopt;
    }
    std::string_view port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        // Only the brackets are removed; whether the text between them is a valid address is not
        // checked here.
        url.Host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':')) {
            return std::nullopt;
        }
        port = after.empty() ? after : after.substr(1);
        // "[::1]:" is refused for its empty port, and "[::1]x" already at the check above.
        if (after == ":") {
            return std::nullopt;
        }
    } else {
        // The split is at the first colon, so an unbracketed IPv6 address leaves colons in its
        // port and fails the digit test below.
        const size_t colon = authority.find(':');
        url.Host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    }
    if (url.Host.empty()) {
        return std::nullopt;
    }
    if (!port.empty()) {
        int number = 0;
        for (char c : port) {
            // Stopping once the number passes 65535 keeps it from overflowing: for "99999999",
            // 99999 is reached after five digits and the sixth is refused. Leading zeros pass
            // ("0080" gives 80), and 0 is refused below.
            if (c < '0' || c > '9' || number > 65535) {
                return std::nullopt;
            }
            number = number * 10 + (c - '0');
        }
        if (number < 1 || number > 65535) {
            return std::nullopt;
        }
        url.Port = static_cast<uint16_t>(number);
    }
    return url;
}

std::string HttpPost(const THttpUrl& url, const THttpPost& post, const THttpClientLimits& limits,
                     THttpCancel* cancel) {
    const std::string authority = HostPortText(url.Host, url.Port);
    const std::string scheme = url.Tls ? "https://" : "http://";
    // The path and query may carry a token (a webhook's secret address):
    // the texts name the server alone.
    const std::string what = "POST " + scheme + authority + "/...";
    // Every check on the target, headers and content type runs before the io_context is created,
    // so a refused POST never opens a connection.
    if (url.Target.empty() || url.Target[0] != '/' || HasBreaks(url.Target) ||
        url.Target.find_first_of(" \t") != std::string::npos) {
        throw EHttpClientError(what + ": invalid request path");
    }
    std::string request =
        "POST " + url.Target + " HTTP/1.1\r\nHost: " + authority +
        "\r\nUser-Agent: " + limits.UserAgent +
        "\r\nAccept: */*\r\nConnection: close\r\nContent-Type: " + post.ContentType +
        "\r\nContent-Length: " + std::to_string(post.Body.size()) + "\r\n";
    for (const auto& [name, value] : post.Headers) {
        // A name must be non-empty and hold no colon; neither the name nor the value may hold CR,
        // LF or NUL.
        if (name.empty() || HasBreaks(name) || HasBreaks(value) ||
            name.find(':') != std::string::npos) {
            throw EHttpClientError(what + ": a header with a line break or without a name");
        }
        request += name + ": " + value + "\r\n";
    }
    if (HasBreaks(post.ContentType)) {
        throw EHttpClientError(what + ": a content type with a line break");
    }
    request += "\r\n" + post.Body;

    asio::io_context ioc(1);
    const tcp::resolver::results_type endpoints = Resolve(ioc, url.Host, url.Port);
    THttpCancelLink link(cancel, ioc);
    // Plain http uses a bare tcp_stream here, while PostTls builds its TLS context and stream
    // itself.
    if (!url.Tls) {
        beast::tcp_stream stream(ioc);
        return Exchange(
            ioc, stream, link, endpoints, [](auto&&) { return error_code(); }, request, authority,
            what, limits);
    }
    return PostTls(ioc, link, endpoints, url, post.CaFile, request, authority, what, limits);
}

}  // namespace hox
