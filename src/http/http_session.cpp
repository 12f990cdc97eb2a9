#include "http/http_session.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include "http/http_connections.h"
#include "http/http_server_log.h"
#if HOX_TLS
#include "http/http_tls.h"
#endif
#include "formats/text.h"
#include "http/worker_pool.h"

namespace hox {

namespace {

// Room for a browser's request header in one read. More would cost every
// connection in the middle of a request, trickling ones included.
constexpr size_t kReadBytes = 1024;
#ifdef _WIN32
// What the wait for a request reads on Windows, and holds while it waits.
constexpr size_t kWaitBytes = 16;
#endif
constexpr size_t kFilePiece = 64 << 10;
// After an error answer the rest of the client's request is read and dropped
// for a while, so that closing does not reset the connection before the
// client has read the answer.
constexpr size_t kLingerBytes = 256 << 10;
constexpr std::chrono::seconds kLingerTime{2};
// The most one TLS record carries.
constexpr size_t kTlsRecordBytes = 16 << 10;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string_view ToStd(beast::string_view s) {
    return {s.data(), s.size()};
}

std::string DurationText(std::chrono::milliseconds d) {
    return d.count() % 1000 == 0 ? std::to_string(d.count() / 1000) + " s"
                                 : std::to_string(d.count()) + " ms";
}

// The host of a Host header without its port, when it is a plain name or
// address that can go into a URL unchanged; empty otherwise.
std::string RedirectHost(std::string_view host) {
    std::string_view name = host;
    if (name.starts_with('[')) {
        name = name.substr(0, name.find(']') == std::string_view::npos ? 0 : name.find(']') + 1);
    } else {
        name = name.substr(0, name.find(':'));
    }
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '[' || c == ']' || c == ':';
    });
    return plain ? std::string(name) : std::string();
}

}  // namespace

struct THttpSession::TExchange {
    http::request_parser<http::string_body> Parser;
    std::chrono::steady_clock::time_point Deadline;  // for the whole request
    THttpRequestInfo Request;
    THttpResponseInfo Response;
    bool HeadOnly = false;  // a HEAD request: the answer goes out without its body
    bool KeepAlive = false;
    bool Http10 = false;
    std::string Head;     // of the answer, while it is written
    std::string Encoded;  // the body in the code page the answer names
    std::string Joined;   // header and body in one piece, while written over TLS
    std::unique_ptr<char[]> FilePiece;
    uint64_t FileLeft = 0;    // bytes of the file still to send
    std::string SourcePiece;  // the body source's piece, while it is made and written
    std::string ChunkHead;    // the size line in front of it
    bool SourceFailed = false;
};

THttpSession::THttpSession(const THttpSessionShared& server, tcp::socket socket, std::string remote)
    : FServer(server),
      FRemote(std::move(remote)),
      FExecutor(socket.get_executor()),
      FSocket(std::move(socket)),
      FTimer(FExecutor) {
    error_code ec;
    FSocket.set_option(tcp::no_delay(true), ec);
#if HOX_TLS
    if (FServer.Tls) {
        FTlsContext = FServer.Tls->Current();
        FTls = std::make_unique<asio::ssl::stream<tcp::socket&>>(FSocket, *FTlsContext);
    }
#endif
}

template <class F>
void THttpSession::OnStream(F&& f) {
#if HOX_TLS
    if (FTls) {
        f(*FTls);
        return;
    }
#endif
    f(FSocket);
}

THttpSession::~THttpSession() {
    FServer.Connections.Ended(*this);
}

void THttpSession::Start() {
    SetDeadline(TClock::now() + FServer.Limits.RequestTimeout);
#if HOX_TLS
    if (FTls) {
        // Plain HTTP on this port fails here, and is not served.
        FPhase = TPhase::Handshaking;
        FTls->async_handshake(
            asio::ssl::stream_base::server, [self = shared_from_this()](const error_code& ec) {
                if (ec) {
                    if (!self->FClosed) {
                        self->FServer.Log.Write(
                            "failed TLS handshakes",
                            "TLS handshake with " + self->FRemote + " failed: " + ec.message());
                    }
                    self->Close();
                } else {
                    self->WaitForRequest(false);
                }
            });
        return;
    }
#endif
    WaitForRequest(false);
}

void THttpSession::Refuse() {
    static constexpr std::string_view kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // A TLS client could read no plain answer.
    if (FServer.Tls == nullptr) {
        error_code ec;
        FSocket.non_blocking(true, ec);
        FSocket.write_some(asio::buffer(kBusy), ec);
    }
    Close();
}

void THttpSession::Close() {
    if (FClosed) {
        return;
    }
    FClosed = true;
    error_code ec;
    FSocket.shutdown(tcp::socket::shutdown_both, ec);
    FSocket.close(ec);
    FTimer.cancel();
}

// Waits for the first byte of a request without a buffer (on Windows with one
// of kWaitBytes): an idle connection holds no memory but the session itself.
// A kept-alive connection may be evicted for a new one meanwhile.
void THttpSession::WaitForRequest(bool keptAlive) {
    FPhase = TPhase::Waiting;
    if (keptAlive) {
        FExchange.reset();
        FBuffer.shrink_to_fit();
        FServer.Connections.Idle(*this);
        SetDeadline(TClock::now() + FServer.Limits.IdleTimeout);
    }
#if HOX_TLS
    // TLS may hold the next request's bytes already, where the socket shows
    // nothing; so the first bytes are read, into a small buffer.
    if (FTls) {
        FTls->async_read_some(FBuffer.prepare(kReadBytes), [self = shared_from_this(), keptAlive](
                                                               const error_code& ec, size_t n) {
            self->FBuffer.commit(n);
            self->Readable(ec, keptAlive);
        });
        return;
    }
#endif
#ifdef _WIN32
    // With completion ports Asio still waits for readiness through a select
    // reactor: one more thread, calling select over every waiting socket at
    // each change. A read completes through the port like every other step.
    FSocket.async_read_some(FBuffer.prepare(kWaitBytes),
                            [self = shared_from_this(), keptAlive](const error_code& ec, size_t n) {
                                self->FBuffer.commit(n);
                                self->Readable(ec, keptAlive);
                            });
#else
    FSocket.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this(), keptAlive](const error_code& ec) {
                           self->Readable(ec, keptAlive);
                       });
#endif
}

void THttpSession::Readable(const error_code& ec, bool keptAlive) {
    if (keptAlive && !FServer.Connections.Wake(*this)) {
        Close();
        return;
    }
    if (ec || FClosed) {
        Close();
        return;
    }
    if (keptAlive) {
        SetDeadline(TClock::now() + FServer.Limits.RequestTimeout);
    }
    ReadHeader();
}

void THttpSession::ReadHeader() {
    FPhase = TPhase::Reading;
    FExchange = std::make_unique<TExchange>();
    FExchange->Deadline = FDeadline;
    auto& parser = FExchange->Parser;
    parser.header_limit(
        static_cast<uint32_t>(std::min<size_t>(FServer.Limits.MaxHeaderBytes, UINT32_MAX)));
    parser.body_limit(FServer.Limits.MaxBodyBytes);
    FBuffer.reserve(kReadBytes);
    OnStream([&](auto& stream) {
        http::async_read_header(
            stream, FBuffer, parser,
            [self = shared_from_this()](const error_code& ec, size_t) { self->HeaderRead(ec); });
    });
}

void THttpSession::HeaderRead(const error_code& ec) {
    if (ec) {
        RefuseRequest(ec);
        return;
    }
    const auto& header = FExchange->Parser.get();
    if (FExchange->Parser.is_done()) {
        Dispatch();
    } else if (header.version() >= 11 &&
               SameText(ToStd(header[http::field::expect]), "100-continue")) {
        Write(kContinue, {}, &THttpSession::ReadBody);
    } else {
        ReadBody();
    }
}

void THttpSession::ReadBody() {
    FPhase = TPhase::Reading;
    SetDeadline(FExchange->Deadline);
    OnStream([&](auto& stream) {
        http::async_read(stream, FBuffer, FExchange->Parser,
                         [self = shared_from_this()](const error_code& ec, size_t) {
                             if (ec) {
                                 self->RefuseRequest(ec);
                             } else {
                                 self->Dispatch();
                             }
                         });
    });
}

void THttpSession::RefuseRequest(const error_code& ec) {
    if (ec.category() != http::make_error_code(http::error::end_of_stream).category() ||
        ec == http::error::end_of_stream || ec == http::error::partial_message) {
        Close();  // the client went away or ran out of time: nobody to answer
        return;
    }
    FExchange->Http10 = false;
    FExchange->HeadOnly = false;
    if (ec == http::error::header_limit) {
        SendError(431);
    } else if (ec == http::error::body_limit) {
        SendError(413);
    } else {
        SendError(400);
    }
}

void THttpSession::Dispatch() {
    TExchange& x = *FExchange;
    http::request<http::string_body>& request = x.Parser.get();
    x.KeepAlive = request.keep_alive();
    x.Http10 = request.version() < 11;
    x.HeadOnly = request.method() == http::verb::head;
    if (request.method() != http::verb::get && request.method() != http::verb::post &&
        !x.HeadOnly) {
        x.Response.SetResponseNo(405);
        x.Response.AddHeader("Allow", "GET, HEAD, POST");
        Answer();
        return;
    }
    x.Request.Method = ToStd(request.method_string());
    // A NUL byte would cut the path short where it becomes a file name and so
    // hide its real extension.
    if (!ParseRequestTarget(ToStd(request.target()), ToStd(request[http::field::content_type]),
                            request.body(), x.Request)) {
        SendError(400);
        return;
    }
    x.Request.RemoteAddress = FRemote;
    if (FServer.RedirectToPort != 0) {
        Redirect();
        return;
    }

    FPhase = TPhase::Handling;
    SetDeadline(TClock::time_point::max());
    if (FServer.Login && !PassLogin()) {
        return;
    }
    if (FServer.QuickTest && FServer.QuickTest(x.Request)) {
        RunHandler();
        Answer();
        return;
    }
    auto self = shared_from_this();
    if (!FServer.Workers.TrySubmit([self] {
            self->RunHandler();
            asio::post(self->FExecutor, [self] { self->Answer(); });
        })) {
        FServer.Log.Write("requests turned away",
                          "HTTP request " + x.Request.Method + " " + x.Request.Document + " from " +
                              FRemote + " turned away: " + std::to_string(FServer.Limits.Workers) +
                              " workers are busy and " +
                              std::to_string(FServer.Limits.MaxWaitingRequests) + " requests wait");
        x.Response.SetResponseNo(503);
        Answer();
    }
}

// A login the connection has passed before costs a comparison; a new one is
// checked on a worker, which then runs the handler too.
bool THttpSession::PassLogin() {
    TExchange& x = *FExchange;
    const std::string authorization(ToStd(x.Parser.get()[http::field::authorization]));
    const THttpLogin::TVerdict verdict =
        FServer.Login->Check(FRemote, FServer.Tls != nullptr, authorization, FLoginPassed);
    switch (verdict) {
        case THttpLogin::TVerdict::Pass:
            return true;
        case THttpLogin::TVerdict::PlainRefused:
            FServer.Log.Write("logins over plain HTTP refused",
                              "HTTP client " + FRemote +
                                  " refused: a login over plain HTTP needs allow_plain_login");
            Deny(verdict);
            return false;
        case THttpLogin::TVerdict::Ask:
        case THttpLogin::TVerdict::Throttled:
        case THttpLogin::TVerdict::Busy:
            Deny(verdict);
            return false;
        case THttpLogin::TVerdict::Verify:
            break;
    }
    auto self = shared_from_this();
    if (!FServer.Workers.TrySubmit([self, authorization] {
            if (self->FServer.Login->Verify(self->FRemote, authorization, self->FLoginPassed)) {
                self->RunHandler();
                asio::post(self->FExecutor, [self] { self->Answer(); });
            } else {
                asio::post(self->FExecutor, [self] { self->Deny(THttpLogin::TVerdict::Ask); });
            }
        })) {
        FServer.Login->Abandon(FRemote);
        x.Response.SetResponseNo(503);
        Answer();
    }
    return false;
}

void THttpSession::Deny(THttpLogin::TVerdict verdict) {
    THttpResponseInfo& response = FExchange->Response;
    response = THttpResponseInfo();
    response.ContentType = "text/plain";
    response.CharSet = "utf-8";
    switch (verdict) {
        case THttpLogin::TVerdict::PlainRefused:
            response.SetResponseNo(403);
            response.ContentText = "Logins are taken over HTTPS only.\n";
            break;
        case THttpLogin::TVerdict::Throttled:
            response.SetResponseNo(429);
            response.AddHeader("Retry-After", std::to_string(FServer.Login->BlockTime().count()));
            response.ContentText = "Too many failed logins; try again later.\n";
            break;
        case THttpLogin::TVerdict::Busy:
            response.SetResponseNo(429);
            response.AddHeader("Retry-After", std::to_string(THttpLogin::BusyTime.count()));
            response.ContentText = "Your logins are being checked; try again in a moment.\n";
            break;
        default:  // Ask
            response.SetResponseNo(401);
            response.AddHeader("WWW-Authenticate", FServer.Login->Challenge());
            response.ContentText = "Login required.\n";
            break;
    }
    Answer();
}

void THttpSession::Redirect() {
    TExchange& x = *FExchange;
    const auto& request = x.Parser.get();
    const std::string host = RedirectHost(ToStd(request[http::field::host]));
    if (host.empty()) {
        SendError(400);
        return;
    }
    std::string target(ToStd(request.target()));
    if (!target.starts_with('/')) {
        target = "/";
    }
    const std::string port = FServer.RedirectToPort == 443
                                 ? std::string()
                                 : ":" + std::to_string(FServer.RedirectToPort);
    x.Response.SetResponseNo(301);
    x.Response.AddHeader("Location", "https://" + host + port + target);
    Answer();
}

// Runs on a worker, or on the I/O thread for a quick request; the session
// waits meanwhile and touches nothing of the exchange.
void THttpSession::RunHandler() {
    TExchange& x = *FExchange;
    std::string failure;
    try {
        FServer.Handler(x.Request, x.Response);
        return;
    } catch (const std::exception& e) {
        failure = std::string(": ") + e.what();
    } catch (...) {
    }
    FServer.Log.Write("handler errors", "Request handler failed on " + x.Request.Method + " " +
                                            x.Request.Document + failure);
    x.Response = THttpResponseInfo();
    x.Response.SetResponseNo(500);
}

void THttpSession::Answer() {
    THttpResponseInfo& response = FExchange->Response;
    if (response.ResponseNo < 100 || response.ResponseNo > 999) {
        FServer.Log.Write("impossible answers", "Request handler set the impossible status " +
                                                    std::to_string(response.ResponseNo));
        response = THttpResponseInfo();
        response.SetResponseNo(500);
    }
    if (response.ContentSource) {
        SendSource();
    } else if (response.ContentFile) {
        SendFile();
    } else {
        Send(&THttpSession::Finished);
    }
}

void THttpSession::SendError(int no) {
    FExchange->KeepAlive = false;
    FExchange->Response = THttpResponseInfo();
    FExchange->Response.SetResponseNo(no);
    Send(&THttpSession::Linger);
}

void THttpSession::Send(void (THttpSession::*then)()) {
    TExchange& x = *FExchange;
    std::string_view body = ResponseBody(x.Response, x.Encoded);
    if (x.Response.ResponseNo == 200 && (x.HeadOnly || x.Request.Method == "GET")) {
        body = Validate(body);
    }
    x.Head = BuildResponseHead(x.Response, body.size(), x.KeepAlive, x.Http10, FServer.Headers);
    Write(x.Head, x.HeadOnly ? std::string_view() : body, then);
}

// A body held whole gets its entity tag, unless the handler gave one; a
// client that names the tag in If-None-Match has the body already and gets
// 304 without it. Returns the body to send.
std::string_view THttpSession::Validate(std::string_view body) {
    THttpResponseInfo& response = FExchange->Response;
    auto& own = response.CustomHeaders;
    auto given = std::find_if(own.begin(), own.end(),
                              [](const auto& header) { return SameText(header.first, "ETag"); });
    if (given == own.end()) {
        response.AddHeader("ETag", BodyETag(body));
        given = own.end() - 1;
    }
    if (!ETagListMatches(ToStd(FExchange->Parser.get()[http::field::if_none_match]),
                         given->second)) {
        return body;
    }
    response.SetResponseNo(304);
    response.ContentType.clear();
    response.CharSet.clear();
    return {};
}

// The first piece of the file goes out with the header; reading it first
// means a file that cannot be read fails while the answer can still be an
// error.
void THttpSession::SendFile() {
    TExchange& x = *FExchange;
    const uint64_t size = static_cast<uint64_t>(x.Response.ContentFile->Size);
    x.FileLeft = x.HeadOnly || !StatusHasBody(x.Response.ResponseNo) ? 0 : size;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(x.FileLeft, kFilePiece));
    if (n > 0) {
        x.FilePiece = std::make_unique<char[]>(n);
        if (!ReadFilePiece(n)) {
            x.Response = THttpResponseInfo();
            x.Response.SetResponseNo(500);
            Send(&THttpSession::Finished);
            return;
        }
    }
    x.Head = BuildResponseHead(x.Response, size, x.KeepAlive, x.Http10, FServer.Headers);
    Write(x.Head, std::string_view(x.FilePiece.get(), n), &THttpSession::SendFileRest);
}

// Once the header has gone out, a file that fails can only cut the answer
// short, and the connection with it.
void THttpSession::SendFileRest() {
    TExchange& x = *FExchange;
    if (x.FileLeft == 0) {
        Finished();
        return;
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(x.FileLeft, kFilePiece));
    if (!ReadFilePiece(n)) {
        Close();
        return;
    }
    Write(std::string_view(x.FilePiece.get(), n), {}, &THttpSession::SendFileRest);
}

bool THttpSession::ReadFilePiece(size_t n) {
    TExchange& x = *FExchange;
    try {
        x.Response.ContentFile->File.ReadBuffer(x.FilePiece.get(), n);
    } catch (const EError& e) {
        FServer.Log.Write("files that failed", "File \"" + x.Response.ContentFile->Path +
                                                   "\" ended early or could not be read (" +
                                                   e.what() + ")");
        return false;
    }
    x.FileLeft -= n;
    return true;
}

// A body made while it goes out: chunked for HTTP/1.1, for HTTP/1.0 up to
// the close.
void THttpSession::SendSource() {
    TExchange& x = *FExchange;
    if (x.HeadOnly || !StatusHasBody(x.Response.ResponseNo)) {
        x.Head = BuildResponseHead(x.Response, kUnknownContentLength, x.KeepAlive, x.Http10,
                                   FServer.Headers);
        Write(x.Head, {}, &THttpSession::Finished);
        return;
    }
    if (x.Http10) {
        x.KeepAlive = false;
    }
    x.Head = BuildResponseHead(x.Response, kUnknownContentLength, x.KeepAlive, x.Http10,
                               FServer.Headers);
    Write(x.Head, {}, &THttpSession::MakeSourcePiece);
}

// Pieces are made on a worker, like the handler's work; when every worker's
// queue is full the piece is made here rather than cutting the answer short.
void THttpSession::MakeSourcePiece() {
    FPhase = TPhase::Handling;
    SetDeadline(TClock::time_point::max());
    auto make = [self = shared_from_this()] {
        TExchange& x = *self->FExchange;
        x.SourcePiece.clear();
        try {
            x.Response.ContentSource->NextPiece(x.SourcePiece);
        } catch (const std::exception& e) {
            x.SourceFailed = true;
            self->FServer.Log.Write("answers cut short", "Answer to " + x.Request.Method + " " +
                                                             x.Request.Document +
                                                             " cut short: " + e.what());
        }
    };
    auto self = shared_from_this();
    if (!FServer.Workers.TrySubmit([self, make] {
            make();
            asio::post(self->FExecutor, [self] { self->SendSourcePiece(); });
        })) {
        make();
        SendSourcePiece();
    }
}

void THttpSession::SendSourcePiece() {
    TExchange& x = *FExchange;
    if (x.SourceFailed || FClosed) {
        Close();
        return;
    }
    if (x.SourcePiece.empty()) {
        if (x.Http10) {
            Finished();
        } else {
            Write("0\r\n\r\n", {}, &THttpSession::Finished);
        }
        return;
    }
    if (x.Http10) {
        Write(x.SourcePiece, {}, &THttpSession::MakeSourcePiece);
        return;
    }
    char size[24];
    const auto end = std::to_chars(size, size + sizeof size, x.SourcePiece.size(), 16).ptr;
    x.ChunkHead.assign(size, end);
    x.ChunkHead += "\r\n";
    x.SourcePiece += "\r\n";
    Write(x.ChunkHead, x.SourcePiece, &THttpSession::MakeSourcePiece);
}

void THttpSession::Write(std::string_view first, std::string_view second,
                         void (THttpSession::*then)()) {
    FPhase = TPhase::Writing;
    SetDeadline(TClock::now() + FServer.Limits.WriteTimeout);
#if HOX_TLS
    // TLS writes one buffer at a time, each in records of its own: a header
    // and a small body go out as one record instead, in one send.
    if (FTls && !second.empty() && first.size() + second.size() <= kTlsRecordBytes) {
        std::string& joined = FExchange->Joined;
        joined.assign(first);
        joined.append(second);
        first = joined;
        second = {};
    }
#endif
    std::array<asio::const_buffer, 2> buffers{asio::buffer(first.data(), first.size()),
                                              asio::buffer(second.data(), second.size())};
    OnStream([&](auto& stream) {
        asio::async_write(stream, buffers,
                          [self = shared_from_this(), then](const error_code& ec, size_t) {
                              if (ec) {
                                  self->Close();
                              } else {
                                  ((*self).*then)();
                              }
                          });
    });
}

void THttpSession::Finished() {
    if (!FExchange->KeepAlive) {
        Close();
        return;
    }
    if (FBuffer.size() == 0) {
        WaitForRequest(true);
        return;
    }
    // The client sent its next request without waiting for the answer.
    SetDeadline(TClock::now() + FServer.Limits.RequestTimeout);
    ReadHeader();
}

void THttpSession::Linger() {
    FPhase = TPhase::Lingering;
    error_code ec;
    FSocket.shutdown(tcp::socket::shutdown_send, ec);
    SetDeadline(TClock::now() + kLingerTime);
    FLingered = FBuffer.size();
    FBuffer.consume(FBuffer.size());
    LingerRead();
}

void THttpSession::LingerRead() {
    FSocket.async_read_some(FBuffer.prepare(kReadBytes),
                            [self = shared_from_this()](const error_code& ec, size_t n) {
                                self->FLingered += n;
                                if (ec || self->FLingered >= kLingerBytes) {
                                    self->Close();
                                } else {
                                    self->LingerRead();
                                }
                            });
}

void THttpSession::SetDeadline(TClock::time_point at) {
    FDeadline = at;
    if (at >= FTimerAt || FClosed) {
        return;
    }
    FTimerAt = at;
    FTimer.expires_at(at);
    FTimer.async_wait([self = shared_from_this()](const error_code& ec) { self->TimerFired(ec); });
}

// A wait that was due before SetDeadline armed the timer anew may still
// arrive without an error; so every arrival weighs the deadline afresh.
void THttpSession::TimerFired(const error_code& ec) {
    if (ec == asio::error::operation_aborted || FClosed) {
        return;
    }
    FTimerAt = TClock::time_point::max();
    if (TClock::now() < FDeadline) {
        SetDeadline(FDeadline);
    } else {
        TimedOut();
    }
}

void THttpSession::TimedOut() {
    if (FPhase == TPhase::Handshaking) {
        FServer.Log.Write("clients timed out", "HTTP client " + FRemote +
                                                   " did not complete its TLS handshake within " +
                                                   DurationText(FServer.Limits.RequestTimeout));
    } else if (FPhase == TPhase::Reading) {
        FServer.Log.Write("clients timed out", "HTTP client " + FRemote +
                                                   " did not send its request within " +
                                                   DurationText(FServer.Limits.RequestTimeout));
    } else if (FPhase == TPhase::Writing) {
        FServer.Log.Write("clients timed out", "HTTP client " + FRemote +
                                                   " did not take its answer within " +
                                                   DurationText(FServer.Limits.WriteTimeout));
    }
    Close();
}

}  // namespace hox
