// The HTTP server: listens on one port of every local address (or of one
// given address) and hands every GET, HEAD and POST request to one handler, as
// a request record in and a response record out (both in http_protocol.h). A
// few I/O threads serve thousands of connections with asynchronous
// operations; the handler's slow work runs on a bounded pool of workers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/http_protocol.h"

namespace hox {

// The server cannot listen (port in use, no permission) or is used wrongly.
class EHttpServerError : public EError {
  public:
    using EError::EError;
};

// Answers one request: fills the response from the request. Runs on an I/O
// thread when the quick test says so, else on a worker; several at once.
using THttpHandler = std::function<void(const THttpRequestInfo&, THttpResponseInfo&)>;
// Whether the handler answers a request at once, from memory or a small file
// in microseconds: such a request runs on the I/O thread that read it, where
// it holds up the other connections of that thread while it runs; any other
// goes to a worker. Runs on I/O threads, several at once; must not block or
// throw.
using THttpQuickTest = std::function<bool(const THttpRequestInfo&)>;
using THttpLogHandler = std::function<void(const std::string& text)>;

// Limits that keep clients from holding threads or memory, and the threads.
struct THttpServerLimits {
    // The connection budget. At it, a new connection takes the place of the
    // kept-alive connection idle the longest; with none idle, it is answered
    // 503 and closed. Start lowers the budget to what the process's limit of
    // open files allows, after raising that limit as far as the system lets.
    size_t MaxConnections = 16384;
    size_t MaxHeaderBytes = 16 * 1024;
    size_t MaxBodyBytes = 1024 * 1024;
    // From the first byte of a request until its last byte has arrived; a
    // new connection must have sent its first request whole within this.
    std::chrono::milliseconds RequestTimeout{10000};
    // A kept-alive connection without a new request is closed after this.
    std::chrono::milliseconds IdleTimeout{30000};
    // One answer, or one piece of a file, must be taken within this.
    std::chrono::milliseconds WriteTimeout{30000};
    // Threads that serve the connections; 0: one per processor.
    size_t IoThreads = 0;
    // Threads that run the handler for requests that are not quick, and how
    // many such requests may wait for one; more are answered 503.
    size_t Workers = 4;
    size_t MaxWaitingRequests = 64;
    // A repeated kind of log line goes out at most once in this time; the
    // lines held back meanwhile are counted into one summary line.
    std::chrono::milliseconds LogPeriod{10000};
};

// The server. Configure, then Start; Stop (or the destructor) ends every
// connection and waits for its threads. Configuration, Start and Stop belong
// to the owning thread; the handler, the quick test and the log handler run
// on the server's threads, several at once.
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
    // Without one, every request goes to a worker.
    void SetQuickTest(THttpQuickTest test) { FQuickTest = std::move(test); }
    // Told about failures that reach no client: handler exceptions, refused
    // connections, clients that timed out, requests turned away; each kind
    // at most once per LogPeriod, then a count. Called with no lock of the
    // server held; must not throw.
    void SetLogHandler(THttpLogHandler log) { FLog = std::move(log); }
    void SetLimits(const THttpServerLimits& limits) { FLimits = limits; }

    // Listens on all IPv6 and IPv4 addresses of the port (IPv4 alone where the
    // system has no IPv6), or on the bind address. Throws EHttpServerError
    // when that fails, for instance when the port is in use. Settings changed
    // later apply from the next Start.
    void Start();
    // Stops listening, drops the requests that wait for a worker, waits for
    // the handlers that run, closes every connection and joins the threads:
    // no handler runs once Stop has returned.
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
    class TImpl;  // the listening sockets, the threads and the connections

    uint16_t FPort = 0;
    std::string FBindAddress;  // empty: every address
    THttpHandler FHandler;
    THttpQuickTest FQuickTest;
    THttpLogHandler FLog;
    THttpServerLimits FLimits;
    std::unique_ptr<TImpl> FImpl;  // set while active
};

}  // namespace hox
