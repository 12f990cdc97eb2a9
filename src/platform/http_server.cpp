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

#include "platform/beast_names.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace hox {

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

struct TOutcome {
    error_code Ec = asio::error::operation_aborted;
    size_t Bytes = 0;
};

// Starts one asynchronous operation and runs the io_context until it and its
// timer have finished. Nothing else runs on the io_context, except a close
// posted by THttpServer::Stop.
template <class Initiate>
TOutcome RunOne(asio::io_context& ioc, Initiate&& initiate) {
    TOutcome out;
    initiate([&out](error_code ec, auto... bytes) {
        out.Ec = ec;
        ((out.Bytes = bytes), ...);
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

class THttpServer::TImpl {
  public:
    explicit TImpl(const THttpServer& config)
        : FHandler(config.FHandler), FLog(config.FLog), FLimits(config.FLimits) {}
    ~TImpl() { Stop(); }

    void Listen(uint16_t wanted, const std::string& bindAddress);
    void Run();
    void Stop();
    void Log(const std::string& text) const;
    void ConnectionEnded(THttpConnection* connection);
    size_t ConnectionCount() const;

    const THttpHandler FHandler;
    const THttpLogHandler FLog;
    const THttpServerLimits FLimits;
    std::atomic<bool> FStopping = false;
    uint16_t FPort = 0;
    bool FIpv6 = false;  // an acceptor takes IPv6 connections

  private:
    void ListenOn(const std::string& bindAddress, uint16_t wanted);

    void Accept(tcp::acceptor& acceptor);
    void Accepted(tcp::socket socket);
    void Reap();

    asio::io_context FIoc{1};  // the accepting thread's; declared first, destroyed last
    std::vector<tcp::acceptor> FAcceptors;  // fixed once Run has started
    asio::steady_timer FPause{FIoc};        // after a failed accept
    std::thread FThread;

    mutable std::mutex FMu;
    // Every connection whose thread has not been joined; the position of each
    // is kept in the connection for removal.
    std::list<std::unique_ptr<THttpConnection>> FConnections;
    std::vector<THttpConnection*> FEnded;  // thread finished, not yet joined
    size_t FLive = 0;                      // connections whose thread has not finished
};

// One client connection and its thread.
class THttpConnection {
  public:
    THttpConnection(THttpServer::TImpl& server, tcp::socket accepted, std::string remote);
    ~THttpConnection() { Join(); }

    // Starts the connection's thread; throws std::system_error when it cannot.
    void Start();
    // Interrupts whatever the connection waits for; from any thread.
    void Close() {
        asio::post(FIoc, [this] { FStream.close(); });
    }
    void Join() { FThread.Join(); }

    int64_t SendFile(THttpResponseInfo& response, const std::string& path);

    std::list<std::unique_ptr<THttpConnection>>::iterator FPosition;

  private:
    void Main();
    bool ServeRequest();
    bool RefuseRequest(error_code ec);
    // Sends the answer; false when the client did not take it.
    bool Answer(THttpResponseInfo& response);
    bool SendError(int no);
    bool Write(std::string_view first, std::string_view second = {});
    void LingeringClose();

    THttpServer::TImpl& FServer;
    const THttpServerLimits& FLimits;
    const std::string FRemote;
    asio::io_context FIoc{1};  // declared before the stream that uses it
    beast::tcp_stream FStream;
    beast::flat_buffer FBuffer;  // input read beyond the current request is kept here
    TStackThread FThread;

    // The request being answered.
    bool FHead = false;
    bool FKeepAlive = false;
    bool FHttp10 = false;
    bool FAnswerSent = false;  // ServeFile has sent the header
    bool FMustClose = false;   // an answer went out incomplete
};

THttpConnection::THttpConnection(THttpServer::TImpl& server, tcp::socket accepted,
                                 std::string remote)
    : FServer(server), FLimits(server.FLimits), FRemote(std::move(remote)), FStream(FIoc) {
    error_code ec;
    tcp::endpoint local = accepted.local_endpoint(ec);
    if (ec) {
        throw boost::system::system_error(ec);
    }
    FStream.socket().assign(local.protocol(), accepted.release());
    FStream.socket().set_option(tcp::no_delay(true), ec);
}

void THttpConnection::Start() {
    FThread.Start(kConnectionStack, [this] { Main(); });
}

void THttpConnection::Main() {
    SetCurrentThreadName("HttpConnection");
    try {
        // The first request of a connection must begin within the request time
        // limit; later ones within the idle limit.
        bool first = true;
        while (!FServer.FStopping) {
            if (FBuffer.size() == 0) {
                if (FBuffer.capacity() > kKeptBufferBytes) {
                    FBuffer.shrink_to_fit();
                }
                FStream.expires_after(first ? FLimits.RequestTimeout : FLimits.IdleTimeout);
                TOutcome r = RunOne(FIoc, [this](auto&& done) {
                    FStream.async_read_some(FBuffer.prepare(kReadBytes), std::move(done));
                });
                if (r.Ec) {
                    break;
                }
                FBuffer.commit(r.Bytes);
            }
            first = false;
            if (!ServeRequest()) {
                break;
            }
        }
    } catch (const std::exception& e) {
        FServer.Log("HTTP connection from " + FRemote + " failed: " + e.what());
    }
    error_code ec;
    FStream.socket().shutdown(tcp::socket::shutdown_both, ec);
    FStream.close();
    FServer.ConnectionEnded(this);
}

// Reads one request and answers it. Returns whether the connection stays open.
bool THttpConnection::ServeRequest() {
    http::request_parser<http::string_body> parser;
    parser.header_limit(
        static_cast<uint32_t>(std::min<size_t>(FLimits.MaxHeaderBytes, UINT32_MAX)));
    parser.body_limit(FLimits.MaxBodyBytes);
    auto deadline = std::chrono::steady_clock::now() + FLimits.RequestTimeout;
    FStream.expires_at(deadline);
    TOutcome r = RunOne(FIoc, [this, &parser](auto&& done) {
        http::async_read_header(FStream, FBuffer, parser, std::move(done));
    });
    if (!r.Ec && !parser.is_done()) {
        const auto& header = parser.get();
        if (header.version() >= 11 &&
            SameText(ToStd(header[http::field::expect]), "100-continue") &&
            !Write("HTTP/1.1 100 Continue\r\n\r\n")) {
            return false;
        }
        FStream.expires_at(deadline);
        r = RunOne(FIoc, [this, &parser](auto&& done) {
            http::async_read(FStream, FBuffer, parser, std::move(done));
        });
    }
    if (r.Ec) {
        return RefuseRequest(r.Ec);
    }

    http::request<http::string_body>& request = parser.get();
    FKeepAlive = request.keep_alive();
    FHttp10 = request.version() < 11;
    FHead = request.method() == http::verb::head;
    FAnswerSent = false;
    FMustClose = false;

    if (request.method() != http::verb::get && request.method() != http::verb::post && !FHead) {
        THttpResponseInfo response;
        response.SetResponseNo(405);
        response.AddHeader("Allow", "GET, HEAD, POST");
        return Answer(response) && FKeepAlive;
    }

    THttpRequestInfo info;
    info.Method = ToStd(request.method_string());
    // A NUL byte would cut the path short where it becomes a file name and so
    // hide its real extension.
    if (!ParseRequestTarget(ToStd(request.target()), ToStd(request[http::field::content_type]),
                            request.body(), info)) {
        return SendError(400);
    }
    info.RemoteAddress = FRemote;

    THttpResponseInfo response;
    THttpContext context(*this);
    bool failed = false;
    try {
        FServer.FHandler(context, info, response);
    } catch (const std::exception& e) {
        failed = true;
        FServer.Log("Request handler failed on " + info.Method + " " + info.Document + ": " +
                    e.what());
    } catch (...) {
        failed = true;
        FServer.Log("Request handler failed on " + info.Method + " " + info.Document);
    }
    if (FAnswerSent) {
        return FKeepAlive && !FMustClose;
    }
    if (failed) {
        response = THttpResponseInfo();
        response.SetResponseNo(500);
    }
    return Answer(response) && FKeepAlive;
}

bool THttpConnection::RefuseRequest(error_code ec) {
    if (ec.category() != http::make_error_code(http::error::end_of_stream).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        return false;  // the client went away or ran out of time: nobody to answer
    }
    FKeepAlive = false;
    FHttp10 = false;
    FHead = false;
    if (ec == http::error::header_limit) {
        return SendError(431);
    }
    if (ec == http::error::body_limit) {
        return SendError(413);
    }
    return SendError(400);
}

bool THttpConnection::SendError(int no) {
    FKeepAlive = false;
    THttpResponseInfo response;
    response.SetResponseNo(no);
    if (Answer(response)) {
        LingeringClose();
    }
    return false;
}

bool THttpConnection::Answer(THttpResponseInfo& response) {
    if (response.ResponseNo < 100 || response.ResponseNo > 999) {
        FServer.Log("Request handler set the impossible status " +
                    std::to_string(response.ResponseNo));
        response = THttpResponseInfo();
        response.SetResponseNo(500);
    }
    std::string encoded;
    std::string_view body = ResponseBody(response, encoded);
    std::string head = BuildResponseHead(response, body.size(), FKeepAlive, FHttp10);
    return Write(head, FHead ? std::string_view() : body);
}

bool THttpConnection::Write(std::string_view first, std::string_view second) {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(first.data(), first.size()),
                                              asio::buffer(second.data(), second.size())};
    FStream.expires_after(FLimits.WriteTimeout);
    TOutcome r = RunOne(FIoc, [this, &buffers](auto&& done) {
        asio::async_write(FStream, buffers, std::move(done));
    });
    return !r.Ec;
}

void THttpConnection::LingeringClose() {
    error_code ec;
    FStream.socket().shutdown(tcp::socket::shutdown_send, ec);
    FStream.expires_after(kLingerTime);
    std::array<char, 4096> scratch;
    for (size_t dropped = FBuffer.size(); dropped < kLingerBytes;) {
        TOutcome r = RunOne(FIoc, [this, &scratch](auto&& done) {
            FStream.async_read_some(asio::buffer(scratch), std::move(done));
        });
        if (r.Ec) {
            break;
        }
        dropped += r.Bytes;
    }
}

int64_t THttpConnection::SendFile(THttpResponseInfo& response, const std::string& path) {
    if (FAnswerSent) {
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
    const uint64_t body = FHead ? 0 : size;
    std::unique_ptr<char[]> chunk;
    size_t n = static_cast<size_t>(std::min<uint64_t>(body, kFileChunk));
    if (n > 0) {
        chunk = std::make_unique<char[]>(n);
        ReadExactly(file, chunk.get(), n, path);
    }
    std::string head = BuildResponseHead(response, size, FKeepAlive, FHttp10);
    FAnswerSent = true;
    FMustClose = true;  // until the last byte has gone out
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
    FMustClose = false;
    return static_cast<int64_t>(size);
}

int64_t ServeFile(THttpContext& context, THttpResponseInfo& response, const std::string& path) {
    return context.FConnection.SendFile(response, path);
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

void THttpServer::TImpl::ListenOn(const std::string& bindAddress, uint16_t wanted) {
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(bindAddress, ec);
    if (ec) {
        throw EHttpServerError("Cannot listen on \"" + bindAddress + "\": not an IP address");
    }
    // "::" alone stands for every address, IPv4 ones included where the
    // system can.
    tcp::acceptor acceptor(FIoc);
    ec = OpenAndListen(acceptor, {address, wanted}, address.is_v6() && address.is_unspecified());
    if (ec) {
        throw EHttpServerError("Cannot listen on " + bindAddress + " port " +
                               std::to_string(wanted) + ": " + ec.message());
    }
    FPort = acceptor.local_endpoint().port();
    FIpv6 = address.is_v6();
    FAcceptors.push_back(std::move(acceptor));
}

void THttpServer::TImpl::Listen(uint16_t wanted, const std::string& bindAddress) {
    if (!bindAddress.empty()) {
        ListenOn(bindAddress, wanted);
        return;
    }
    auto fail = [wanted](const error_code& ec) {
        return EHttpServerError("Cannot listen on port " + std::to_string(wanted) + ": " +
                                ec.message());
    };
    // One IPv6 socket that also takes IPv4 connections, where the system can.
    tcp::acceptor dual(FIoc);
    error_code ec = OpenAndListen(dual, {asio::ip::address_v6::any(), wanted}, true);
    if (!ec) {
        FPort = dual.local_endpoint().port();
        FIpv6 = true;
        FAcceptors.push_back(std::move(dual));
        return;
    }
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
        throw fail(ec);
    }
    tcp::acceptor v4(FIoc);
    ec = OpenAndListen(v4, {asio::ip::address_v4::any(), wanted}, false);
    if (ec) {
        throw fail(ec);
    }
    FPort = v4.local_endpoint().port();
    FAcceptors.push_back(std::move(v4));
    // IPv6 beside it where the system has IPv6 but no dual-stack sockets.
    tcp::acceptor v6(FIoc);
    if (!OpenAndListen(v6, {asio::ip::address_v6::any(), FPort}, false)) {
        FIpv6 = true;
        FAcceptors.push_back(std::move(v6));
    }
}

void THttpServer::TImpl::Run() {
    for (tcp::acceptor& acceptor : FAcceptors) {
        Accept(acceptor);
    }
    FThread = std::thread([this] {
        SetCurrentThreadName("HttpListener");
        for (;;) {
            try {
                FIoc.run();
                return;
            } catch (const std::exception& e) {
                Log(std::string("HTTP listener failed: ") + e.what());
            }
        }
    });
}

void THttpServer::TImpl::Accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](error_code ec, tcp::socket socket) {
        if (FStopping || ec == asio::error::operation_aborted) {
            return;
        }
        if (ec) {
            // Mostly out of descriptors: pause instead of spinning on the error.
            Log("Accepting an HTTP connection failed: " + ec.message());
            FPause.expires_after(kAcceptPause);
            FPause.async_wait([this, &acceptor](error_code) {
                if (!FStopping) {
                    Accept(acceptor);
                }
            });
            return;
        }
        Accepted(std::move(socket));
        Accept(acceptor);
    });
}

void THttpServer::TImpl::Accepted(tcp::socket socket) {
    std::string remote = RemoteAddressText(socket);
    std::unique_lock lock(FMu);
    if (FLive >= FLimits.MaxConnections) {
        lock.unlock();
        static constexpr std::string_view kBusy =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        error_code ec;
        socket.non_blocking(true, ec);
        socket.write_some(asio::buffer(kBusy), ec);
        socket.shutdown(tcp::socket::shutdown_send, ec);
        socket.close(ec);
        Log("HTTP connection from " + remote +
            " refused: " + std::to_string(FLimits.MaxConnections) + " connections are open");
        return;
    }
    try {
        auto connection = std::make_unique<THttpConnection>(*this, std::move(socket), remote);
        THttpConnection* c = connection.get();
        c->FPosition = FConnections.insert(FConnections.end(), std::move(connection));
        ++FLive;
        try {
            c->Start();
        } catch (...) {
            --FLive;
            FConnections.erase(c->FPosition);
            throw;
        }
    } catch (const std::exception& e) {
        Log("HTTP connection from " + remote + " dropped: " + e.what());
    }
}

void THttpServer::TImpl::ConnectionEnded(THttpConnection* connection) {
    {
        std::lock_guard lock(FMu);
        FEnded.push_back(connection);
        --FLive;
    }
    asio::post(FIoc, [this] { Reap(); });
}

void THttpServer::TImpl::Reap() {
    std::vector<THttpConnection*> ended;
    {
        std::lock_guard lock(FMu);
        ended.swap(FEnded);
    }
    for (THttpConnection* connection : ended) {
        connection->Join();  // its thread is past its last use of the server
        std::lock_guard lock(FMu);
        FConnections.erase(connection->FPosition);
    }
}

size_t THttpServer::TImpl::ConnectionCount() const {
    std::lock_guard lock(FMu);
    return FLive;
}

void THttpServer::TImpl::Log(const std::string& text) const {
    if (!FLog) {
        return;
    }
    try {
        FLog(text);
    } catch (...) {
        // A failing log must not take the connection down with it.
    }
}

void THttpServer::TImpl::Stop() {
    FStopping = true;
    FIoc.stop();
    if (FThread.joinable()) {
        FThread.join();
    }
    for (tcp::acceptor& acceptor : FAcceptors) {
        error_code ec;
        acceptor.close(ec);
    }
    std::list<std::unique_ptr<THttpConnection>> all;
    {
        std::lock_guard lock(FMu);
        all.swap(FConnections);
        FEnded.clear();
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
    if (FImpl) {
        throw EHttpServerError("The HTTP server is already listening on port " +
                               std::to_string(FImpl->FPort));
    }
    if (!FHandler) {
        throw EHttpServerError("The HTTP server has no request handler");
    }
    auto impl = std::make_unique<TImpl>(*this);
    impl->Listen(FPort, FBindAddress);
    impl->Run();
    FImpl = std::move(impl);
}

void THttpServer::Stop() {
    FImpl.reset();
}

uint16_t THttpServer::Port() const {
    return FImpl ? FImpl->FPort : FPort;
}

bool THttpServer::ListensOnIPv6() const {
    return FImpl && FImpl->FIpv6;
}

size_t THttpServer::ConnectionCount() const {
    return FImpl ? FImpl->ConnectionCount() : 0;
}

}  // namespace hox
