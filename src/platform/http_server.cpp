// The server runs one thread that accepts and one thread per connection. Each
// connection thread drives its socket with asynchronous operations on an
// io_context of its own, one operation at a time, because only asynchronous
// operations honour a time limit: a client that sends slowly or not at all is
// cut off when its limit runs out instead of holding the thread forever.
#include "platform/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/stream.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace hox {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr size_t kReadBytes = 4096;            // one read while waiting for a request
constexpr size_t kKeptBufferBytes = 64 << 10;  // larger input buffers are freed when idle
constexpr size_t kFileChunk = 64 << 10;
// After an error answer the rest of the client's request is read and dropped
// for a while, so that closing does not reset the connection before the
// client has read the answer.
constexpr size_t kLingerBytes = 256 << 10;
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::chrono::milliseconds kAcceptPause{100};
// Connection threads get less stack than the usual 8 MiB default so that the
// connection cap fits the address space of a 32-bit system.
constexpr size_t kConnectionStack = 2 << 20;

std::string_view ToStd(beast::string_view s) {
    return {s.data(), s.size()};
}

struct Outcome {
    error_code ec = asio::error::operation_aborted;
    size_t bytes = 0;
};

// Starts one asynchronous operation and runs the io_context until it and its
// timer have finished. Nothing else runs on the io_context, except a close
// posted by THttpServer::Stop.
template <class Initiate>
Outcome RunOne(asio::io_context& ioc, Initiate&& initiate) {
    Outcome out;
    initiate([&out](error_code ec, auto... bytes) {
        out.ec = ec;
        ((out.bytes = bytes), ...);
    });
    ioc.restart();
    ioc.run();
    return out;
}

std::string RemoteAddressText(const tcp::socket& socket) {
    error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) {
        return {};
    }
    asio::ip::address address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

// Reads exactly n bytes, or throws.
void ReadExactly(TFileStream& file, char* buf, size_t n, const std::string& path) {
    try {
        file.ReadBuffer(buf, n);
    } catch (const EReadError& e) {
        throw EInOutError("File \"" + path + "\" ended early or could not be read (" + e.what() +
                          ")");
    }
}

}  // namespace

class THttpServer::Impl {
  public:
    explicit Impl(const THttpServer& config)
        : handler(config.handler_), log(config.log_), limits(config.limits_) {}
    ~Impl() { Stop(); }

    void Listen(uint16_t wanted, const std::string& bindAddress);
    void Run();
    void Stop();
    void Log(const std::string& text) const;
    void ConnectionEnded(THttpConnection* connection);
    size_t ConnectionCount() const;

    const THttpHandler handler;
    const THttpLogHandler log;
    const THttpServerLimits limits;
    std::atomic<bool> stopping = false;
    uint16_t port = 0;
    bool ipv6 = false;  // an acceptor takes IPv6 connections

  private:
    void ListenOn(const std::string& bindAddress, uint16_t wanted);

    void Accept(tcp::acceptor& acceptor);
    void Accepted(tcp::socket socket);
    void Reap();

    asio::io_context ioc_{1};  // the accepting thread's; declared first, destroyed last
    std::vector<tcp::acceptor> acceptors_;  // fixed once Run has started
    asio::steady_timer pause_{ioc_};        // after a failed accept
    std::thread thread_;

    mutable std::mutex mu_;
    // Every connection whose thread has not been joined; the position of each
    // is kept in the connection for removal.
    std::list<std::unique_ptr<THttpConnection>> connections_;
    std::vector<THttpConnection*> ended_;  // thread finished, not yet joined
    size_t live_ = 0;                      // connections whose thread has not finished
};

// One client connection and its thread.
class THttpConnection {
  public:
    THttpConnection(THttpServer::Impl& server, tcp::socket accepted, std::string remote);
    ~THttpConnection() { Join(); }

    // Starts the connection's thread; throws std::system_error when it cannot.
    void Start();
    // Interrupts whatever the connection waits for; from any thread.
    void Close() {
        asio::post(ioc_, [this] { stream_.close(); });
    }
    void Join() { thread_.Join(); }

    int64_t SendFile(THttpResponseInfo& response, const std::string& path);

    std::list<std::unique_ptr<THttpConnection>>::iterator position;

  private:
    void Main();
    bool ServeRequest();
    bool RefuseRequest(error_code ec);
    // Sends the answer; false when the client did not take it.
    bool Answer(THttpResponseInfo& response);
    bool SendError(int no);
    bool Write(std::string_view first, std::string_view second = {});
    void LingeringClose();

    THttpServer::Impl& server_;
    const THttpServerLimits& limits_;
    const std::string remote_;
    asio::io_context ioc_{1};  // declared before the stream that uses it
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;  // input read beyond the current request is kept here
    TStackThread thread_;

    // The request being answered.
    bool head_ = false;
    bool keepAlive_ = false;
    bool http10_ = false;
    bool answerSent_ = false;  // ServeFile has sent the header
    bool mustClose_ = false;   // an answer went out incomplete
};

THttpConnection::THttpConnection(THttpServer::Impl& server, tcp::socket accepted,
                                 std::string remote)
    : server_(server), limits_(server.limits), remote_(std::move(remote)), stream_(ioc_) {
    error_code ec;
    tcp::endpoint local = accepted.local_endpoint(ec);
    if (ec) {
        throw boost::system::system_error(ec);
    }
    stream_.socket().assign(local.protocol(), accepted.release());
    stream_.socket().set_option(tcp::no_delay(true), ec);
}

void THttpConnection::Start() {
    thread_.Start(kConnectionStack, [this] { Main(); });
}

void THttpConnection::Main() {
    SetCurrentThreadName("HttpConnection");
    try {
        // The first request of a connection must begin within the request time
        // limit; later ones within the idle limit.
        bool first = true;
        while (!server_.stopping) {
            if (buffer_.size() == 0) {
                if (buffer_.capacity() > kKeptBufferBytes) {
                    buffer_.shrink_to_fit();
                }
                stream_.expires_after(first ? limits_.RequestTimeout : limits_.IdleTimeout);
                Outcome r = RunOne(ioc_, [this](auto&& done) {
                    stream_.async_read_some(buffer_.prepare(kReadBytes), std::move(done));
                });
                if (r.ec) {
                    break;
                }
                buffer_.commit(r.bytes);
            }
            first = false;
            if (!ServeRequest()) {
                break;
            }
        }
    } catch (const std::exception& e) {
        server_.Log("HTTP connection from " + remote_ + " failed: " + e.what());
    }
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    server_.ConnectionEnded(this);
}

// Reads one request and answers it. Returns whether the connection stays open.
bool THttpConnection::ServeRequest() {
    http::request_parser<http::string_body> parser;
    parser.header_limit(
        static_cast<uint32_t>(std::min<size_t>(limits_.MaxHeaderBytes, UINT32_MAX)));
    parser.body_limit(limits_.MaxBodyBytes);
    auto deadline = std::chrono::steady_clock::now() + limits_.RequestTimeout;
    stream_.expires_at(deadline);
    Outcome r = RunOne(ioc_, [this, &parser](auto&& done) {
        http::async_read_header(stream_, buffer_, parser, std::move(done));
    });
    if (!r.ec && !parser.is_done()) {
        const auto& header = parser.get();
        if (header.version() >= 11 &&
            SameText(ToStd(header[http::field::expect]), "100-continue") &&
            !Write("HTTP/1.1 100 Continue\r\n\r\n")) {
            return false;
        }
        stream_.expires_at(deadline);
        r = RunOne(ioc_, [this, &parser](auto&& done) {
            http::async_read(stream_, buffer_, parser, std::move(done));
        });
    }
    if (r.ec) {
        return RefuseRequest(r.ec);
    }

    http::request<http::string_body>& request = parser.get();
    keepAlive_ = request.keep_alive();
    http10_ = request.version() < 11;
    head_ = request.method() == http::verb::head;
    answerSent_ = false;
    mustClose_ = false;

    if (request.method() != http::verb::get && request.method() != http::verb::post && !head_) {
        THttpResponseInfo response;
        response.SetResponseNo(405);
        response.AddHeader("Allow", "GET, HEAD, POST");
        return Answer(response) && keepAlive_;
    }

    THttpRequestInfo info;
    info.Method = ToStd(request.method_string());
    // A NUL byte would cut the path short where it becomes a file name and so
    // hide its real extension.
    if (!ParseRequestTarget(ToStd(request.target()), ToStd(request[http::field::content_type]),
                            request.body(), info)) {
        return SendError(400);
    }
    info.RemoteAddress = remote_;

    THttpResponseInfo response;
    THttpContext context(*this);
    bool failed = false;
    try {
        server_.handler(context, info, response);
    } catch (const std::exception& e) {
        failed = true;
        server_.Log("Request handler failed on " + info.Method + " " + info.Document + ": " +
                    e.what());
    } catch (...) {
        failed = true;
        server_.Log("Request handler failed on " + info.Method + " " + info.Document);
    }
    if (answerSent_) {
        return keepAlive_ && !mustClose_;
    }
    if (failed) {
        response = THttpResponseInfo();
        response.SetResponseNo(500);
    }
    return Answer(response) && keepAlive_;
}

bool THttpConnection::RefuseRequest(error_code ec) {
    if (ec.category() != http::make_error_code(http::error::end_of_stream).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        return false;  // the client went away or ran out of time: nobody to answer
    }
    keepAlive_ = false;
    http10_ = false;
    head_ = false;
    if (ec == http::error::header_limit) {
        return SendError(431);
    }
    if (ec == http::error::body_limit) {
        return SendError(413);
    }
    return SendError(400);
}

bool THttpConnection::SendError(int no) {
    keepAlive_ = false;
    THttpResponseInfo response;
    response.SetResponseNo(no);
    if (Answer(response)) {
        LingeringClose();
    }
    return false;
}

bool THttpConnection::Answer(THttpResponseInfo& response) {
    if (response.ResponseNo < 100 || response.ResponseNo > 999) {
        server_.Log("Request handler set the impossible status " +
                    std::to_string(response.ResponseNo));
        response = THttpResponseInfo();
        response.SetResponseNo(500);
    }
    std::string encoded;
    std::string_view body = ResponseBody(response, encoded);
    std::string head = BuildResponseHead(response, body.size(), keepAlive_, http10_);
    return Write(head, head_ ? std::string_view() : body);
}

bool THttpConnection::Write(std::string_view first, std::string_view second) {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(first.data(), first.size()),
                                              asio::buffer(second.data(), second.size())};
    stream_.expires_after(limits_.WriteTimeout);
    Outcome r = RunOne(ioc_, [this, &buffers](auto&& done) {
        asio::async_write(stream_, buffers, std::move(done));
    });
    return !r.ec;
}

void THttpConnection::LingeringClose() {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(kLingerTime);
    std::array<char, 4096> scratch;
    for (size_t dropped = buffer_.size(); dropped < kLingerBytes;) {
        Outcome r = RunOne(ioc_, [this, &scratch](auto&& done) {
            stream_.async_read_some(asio::buffer(scratch), std::move(done));
        });
        if (r.ec) {
            break;
        }
        dropped += r.bytes;
    }
}

int64_t THttpConnection::SendFile(THttpResponseInfo& response, const std::string& path) {
    if (answerSent_) {
        throw EHttpServerError("The answer to this request has already been sent");
    }
    if (!FileExists(path)) {
        throw EInOutError("\"" + path + "\" is not a regular file");
    }
    TFileStream file(path, TFileMode::fmOpenRead);
    const uint64_t size = static_cast<uint64_t>(file.Size());
    if (response.ContentType.empty()) {
        response.ContentType = MimeTypeForFile(path);
    }
    response.AddHeader("Content-Disposition",
                       "attachment; filename=\"" + ExtractFileName(path) + "\";");

    // The first chunk goes out with the header; reading it first means a file
    // that cannot be read fails while the answer can still be an error.
    const uint64_t body = head_ ? 0 : size;
    std::unique_ptr<char[]> chunk;
    size_t n = static_cast<size_t>(std::min<uint64_t>(body, kFileChunk));
    if (n > 0) {
        chunk = std::make_unique<char[]>(n);
        ReadExactly(file, chunk.get(), n, path);
    }
    std::string head = BuildResponseHead(response, size, keepAlive_, http10_);
    answerSent_ = true;
    mustClose_ = true;  // until the last byte has gone out
    if (!Write(head, std::string_view(chunk.get(), n))) {
        throw EHttpServerError("The client did not take the file \"" + path + "\"");
    }
    for (uint64_t sent = n; sent < body; sent += n) {
        n = static_cast<size_t>(std::min<uint64_t>(body - sent, kFileChunk));
        ReadExactly(file, chunk.get(), n, path);
        if (!Write(std::string_view(chunk.get(), n))) {
            throw EHttpServerError("The client did not take the file \"" + path + "\"");
        }
    }
    mustClose_ = false;
    return static_cast<int64_t>(size);
}

int64_t ServeFile(THttpContext& context, THttpResponseInfo& response, const std::string& path) {
    return context.connection_.SendFile(response, path);
}

// ---------------------------------------------------------------------------

namespace {

error_code OpenAndListen(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, bool dualStack) {
    error_code ec;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec && endpoint.protocol() == tcp::v6()) {
        acceptor.set_option(asio::ip::v6_only(!dualStack), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

}  // namespace

void THttpServer::Impl::ListenOn(const std::string& bindAddress, uint16_t wanted) {
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(bindAddress, ec);
    if (ec) {
        throw EHttpServerError("Cannot listen on \"" + bindAddress + "\": not an IP address");
    }
    // "::" alone stands for every address, IPv4 ones included where the
    // system can.
    tcp::acceptor acceptor(ioc_);
    ec = OpenAndListen(acceptor, {address, wanted}, address.is_v6() && address.is_unspecified());
    if (ec) {
        throw EHttpServerError("Cannot listen on " + bindAddress + " port " +
                               std::to_string(wanted) + ": " + ec.message());
    }
    port = acceptor.local_endpoint().port();
    ipv6 = address.is_v6();
    acceptors_.push_back(std::move(acceptor));
}

void THttpServer::Impl::Listen(uint16_t wanted, const std::string& bindAddress) {
    if (!bindAddress.empty()) {
        ListenOn(bindAddress, wanted);
        return;
    }
    auto fail = [wanted](const error_code& ec) {
        return EHttpServerError("Cannot listen on port " + std::to_string(wanted) + ": " +
                                ec.message());
    };
    // One IPv6 socket that also takes IPv4 connections, where the system can.
    tcp::acceptor dual(ioc_);
    error_code ec = OpenAndListen(dual, {asio::ip::address_v6::any(), wanted}, true);
    if (!ec) {
        port = dual.local_endpoint().port();
        ipv6 = true;
        acceptors_.push_back(std::move(dual));
        return;
    }
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
        throw fail(ec);
    }
    tcp::acceptor v4(ioc_);
    ec = OpenAndListen(v4, {asio::ip::address_v4::any(), wanted}, false);
    if (ec) {
        throw fail(ec);
    }
    port = v4.local_endpoint().port();
    acceptors_.push_back(std::move(v4));
    // IPv6 beside it where the system has IPv6 but no dual-stack sockets.
    tcp::acceptor v6(ioc_);
    if (!OpenAndListen(v6, {asio::ip::address_v6::any(), port}, false)) {
        ipv6 = true;
        acceptors_.push_back(std::move(v6));
    }
}

void THttpServer::Impl::Run() {
    for (tcp::acceptor& acceptor : acceptors_) {
        Accept(acceptor);
    }
    thread_ = std::thread([this] {
        SetCurrentThreadName("HttpListener");
        for (;;) {
            try {
                ioc_.run();
                return;
            } catch (const std::exception& e) {
                Log(std::string("HTTP listener failed: ") + e.what());
            }
        }
    });
}

void THttpServer::Impl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](error_code ec, tcp::socket socket) {
        if (stopping || ec == asio::error::operation_aborted) {
            return;
        }
        if (ec) {
            // Mostly out of descriptors: pause instead of spinning on the error.
            Log("Accepting an HTTP connection failed: " + ec.message());
            pause_.expires_after(kAcceptPause);
            pause_.async_wait([this, &acceptor](error_code) {
                if (!stopping) {
                    Accept(acceptor);
                }
            });
            return;
        }
        Accepted(std::move(socket));
        Accept(acceptor);
    });
}

void THttpServer::Impl::Accepted(tcp::socket socket) {
    std::string remote = RemoteAddressText(socket);
    std::unique_lock lock(mu_);
    if (live_ >= limits.MaxConnections) {
        lock.unlock();
        static constexpr std::string_view kBusy =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        error_code ec;
        socket.non_blocking(true, ec);
        socket.write_some(asio::buffer(kBusy), ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        socket.close(ec);
        Log("HTTP connection from " + remote +
            " refused: " + std::to_string(limits.MaxConnections) + " connections are open");
        return;
    }
    try {
        auto connection = std::make_unique<THttpConnection>(*this, std::move(socket), remote);
        THttpConnection* c = connection.get();
        c->position = connections_.insert(connections_.end(), std::move(connection));
        ++live_;
        try {
            c->Start();
        } catch (...) {
            --live_;
            connections_.erase(c->position);
            throw;
        }
    } catch (const std::exception& e) {
        Log("HTTP connection from " + remote + " dropped: " + e.what());
    }
}

void THttpServer::Impl::ConnectionEnded(THttpConnection* connection) {
    {
        std::lock_guard lock(mu_);
        ended_.push_back(connection);
        --live_;
    }
    asio::post(ioc_, [this] { Reap(); });
}

void THttpServer::Impl::Reap() {
    std::vector<THttpConnection*> ended;
    {
        std::lock_guard lock(mu_);
        ended.swap(ended_);
    }
    for (THttpConnection* connection : ended) {
        connection->Join();  // its thread is past its last use of the server
        std::lock_guard lock(mu_);
        connections_.erase(connection->position);
    }
}

size_t THttpServer::Impl::ConnectionCount() const {
    std::lock_guard lock(mu_);
    return live_;
}

void THttpServer::Impl::Log(const std::string& text) const {
    if (!log) {
        return;
    }
    try {
        log(text);
    } catch (...) {
        // A failing log must not take the connection down with it.
    }
}

void THttpServer::Impl::Stop() {
    stopping = true;
    ioc_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    for (tcp::acceptor& acceptor : acceptors_) {
        error_code ec;
        acceptor.close(ec);
    }
    std::list<std::unique_ptr<THttpConnection>> all;
    {
        std::lock_guard lock(mu_);
        all.swap(connections_);
        ended_.clear();
    }
    for (auto& connection : all) {
        connection->Close();
    }
    for (auto& connection : all) {
        connection->Join();
    }
}

// ---------------------------------------------------------------------------

THttpServer::THttpServer() = default;

THttpServer::~THttpServer() {
    Stop();
}

void THttpServer::Start() {
    if (impl_) {
        throw EHttpServerError("The HTTP server is already listening on port " +
                               std::to_string(impl_->port));
    }
    if (!handler_) {
        throw EHttpServerError("The HTTP server has no request handler");
    }
    auto impl = std::make_unique<Impl>(*this);
    impl->Listen(port_, bindAddress_);
    impl->Run();
    impl_ = std::move(impl);
}

void THttpServer::Stop() {
    impl_.reset();
}

uint16_t THttpServer::Port() const {
    return impl_ ? impl_->port : port_;
}

bool THttpServer::ListensOnIPv6() const {
    return impl_ && impl_->ipv6;
}

size_t THttpServer::ConnectionCount() const {
    return impl_ ? impl_->ConnectionCount() : 0;
}

}  // namespace hox
