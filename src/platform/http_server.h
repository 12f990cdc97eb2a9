// The HTTP server: listens on one port of every local address (or of one
// given address), serves each client connection on a thread of its own and
// hands every GET, HEAD and POST request to one handler, as a request record
// in and a response record out (both in http_protocol.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/http_protocol.h"

namespace hox {

// The server cannot listen (port in use, no permission) or is used wrongly.
class EHttpServerError : public EError {
  public:
    using EError::EError;
};

class THttpConnection;
class THttpContext;

// Sends the file at path as the answer, at once: content type from the MIME
// table for the file's name unless one is set, content length = file size, a
// content disposition "attachment" naming the file, then the bytes as they
// are read. Returns the file's size. Throws EInOutError when the file cannot
// be opened or read, and EHttpServerError when the client does not take the
// answer. A failure before the header went out leaves the answer to the
// server; after it, the connection closes when the handler returns.
int64_t ServeFile(THttpContext& context, THttpResponseInfo& response, const std::string& path);

// The connection a request came on, handed to the handler for ServeFile. Valid
// only while the handler runs, on the connection's own thread.
class THttpContext {
  public:
    explicit THttpContext(THttpConnection& connection) : FConnection(connection) {}

  private:
    friend int64_t ServeFile(THttpContext&, THttpResponseInfo&, const std::string&);
    THttpConnection& FConnection;
};

using THttpHandler =
    std::function<void(THttpContext&, const THttpRequestInfo&, THttpResponseInfo&)>;
using THttpLogHandler = std::function<void(const std::string& text)>;

// Limits that keep one client from holding a thread or memory.
struct THttpServerLimits {
    size_t MaxConnections = 256;  // more are answered 503 and closed
    size_t MaxHeaderBytes = 16 * 1024;
    size_t MaxBodyBytes = 1024 * 1024;
    // From the first byte of a request until its last byte has arrived.
    std::chrono::milliseconds RequestTimeout{10000};
    // A kept-alive connection without a new request is closed after this.
    std::chrono::milliseconds IdleTimeout{30000};
    // One answer, or one chunk of a served file, must be taken within this.
    std::chrono::milliseconds WriteTimeout{30000};
};

// The server. Configure, then Start; Stop (or the destructor) ends every
// connection and waits for their threads. Configuration, Start and Stop belong
// to the owning thread; the handler and the log handler run on connection
// threads, several at once.
class THttpServer {
  public:
    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    // 0 lets the system pick a free port; Port() tells which after Start.
    void SetPort(uint16_t port) { FPort = port; }
    // The one local IP address to listen on ("127.0.0.1", "::1"; "::" also
    // takes IPv4 where the system can); empty, the default, for every
    // address. Start throws EHttpServerError for a text that is no address.
    void SetBindAddress(std::string address) { FBindAddress = std::move(address); }
    void SetHandler(THttpHandler handler) { FHandler = std::move(handler); }
    // Told about failures that reach no client: handler exceptions, refused
    // and failed connections. Must not throw.
    void SetLogHandler(THttpLogHandler log) { FLog = std::move(log); }
    void SetLimits(const THttpServerLimits& limits) { FLimits = limits; }

    // Listens on all IPv6 and IPv4 addresses of the port (IPv4 alone where the
    // system has no IPv6), or on the bind address. Throws EHttpServerError
    // when that fails, for instance when the port is in use. Settings changed
    // later apply from the next Start.
    void Start();
    // Stops listening, closes every connection and waits for its thread: no
    // handler runs once Stop has returned.
    void Stop();
    bool Active() const { return FImpl != nullptr; }
    // The port listened on while active, else the configured one.
    uint16_t Port() const;
    // Whether the server takes IPv6 connections: false while inactive, for an
    // IPv4 bind address, and where the system has no IPv6 (IPv4 only then).
    bool ListensOnIPv6() const;
    // Connections open now, whether idle or in a request.
    size_t ConnectionCount() const;

  private:
    friend class THttpConnection;
    class TImpl;  // the listening sockets, the connections and their threads

    uint16_t FPort = 0;
    std::string FBindAddress;  // empty: every address
    THttpHandler FHandler;
    THttpLogHandler FLog;
    THttpServerLimits FLimits;
    std::unique_ptr<TImpl> FImpl;  // set while active
};

}  // namespace hox
