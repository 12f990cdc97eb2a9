// The HTTP server: listens on one port of every local address (or of the
// given addresses), plain or with TLS, and hands every GET, HEAD and POST
// request that passes its login gate to one handler, as a request record in
// and a response record out (both in http_protocol.h). A few I/O threads serve
// thousands of connections with asynchronous operations; the handler's slow
// work and the checks of passwords run on a bounded pool of workers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/http_protocol.h"
#include "os/errors.h"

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

// Who may ask: HTTP Basic logins against a users file (login_users.h).
struct THttpLoginSettings {
    std::string UsersFile;  // empty: no login
    std::string Realm = "Heizung";
    // Addresses and CIDR ranges ("192.168.1.0/24", "fd00::/8") whose
    // clients need no login.
    std::vector<std::string> AllowWithoutLogin{"127.0.0.1", "::1"};
    // Whether a login may cross plain HTTP from outside AllowWithoutLogin;
    // without, such a client is answered 403.
    bool AllowPlainLogin = false;

    bool operator==(const THttpLoginSettings&) const = default;
};

// The Content-Security-Policy every answer carries unless set otherwise: the
// service's own scripts, styles, pictures and fetches, nothing inline.
constexpr const char* kDefaultContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'self'";

// Where and how the server is reached, and who may ask, in one record (the
// [http] and [auth] sections of the service's configuration).
struct THttpAccessSettings {
    std::vector<std::string> Listen;  // empty: every address
    std::string TlsCert;              // both empty: plain HTTP
    std::string TlsKey;
    uint16_t RedirectPort = 0;
    THttpLoginSettings Login;
    std::string ContentSecurityPolicy = kDefaultContentSecurityPolicy;

    bool operator==(const THttpAccessSettings&) const = default;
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
    void SetBindAddress(std::string address) {
        FListen.clear();
        if (!address.empty()) {
            FListen.push_back(std::move(address));
        }
    }
    // The local addresses to listen on; empty, the default, for every one.
    // "::" takes IPv4 too only when no IPv4 address is listed beside it.
    void SetListenAddresses(std::vector<std::string> addresses) { FListen = std::move(addresses); }
    // Serves HTTPS (TLS 1.2 and 1.3) with a PEM certificate chain and its
    // key; both empty, the default: plain HTTP. Start throws
    // EHttpServerError when either cannot be read or used, and on a build
    // without TLS (see TlsAvailable).
    void SetTls(std::string certFile, std::string keyFile) {
        FTlsCert = std::move(certFile);
        FTlsKey = std::move(keyFile);
    }
    // A plain port on the same addresses that answers every request with a
    // redirect to HTTPS; 0, the default: none. Only with TLS.
    void SetRedirectPort(uint16_t port) { FRedirectPort = port; }
    // Start throws EHttpServerError when the users file cannot be read or
    // an address is none, and on a build without logins (LoginAvailable).
    void SetLogin(THttpLoginSettings login) { FLogin = std::move(login); }
    // Sent with every answer; empty: none.
    void SetContentSecurityPolicy(std::string policy) { FCsp = std::move(policy); }
    // All of the above at once.
    void SetAccess(const THttpAccessSettings& access) {
        SetListenAddresses(access.Listen);
        SetTls(access.TlsCert, access.TlsKey);
        SetRedirectPort(access.RedirectPort);
        SetLogin(access.Login);
        SetContentSecurityPolicy(access.ContentSecurityPolicy);
    }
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
    // Reads the TLS certificate and key and the users file afresh, for the
    // connections and logins to come; the port stays open. Throws
    // EHttpServerError when one cannot be read, and keeps the old one. The
    // owning thread, while active.
    void Reload();
    bool Active() const { return FImpl != nullptr; }
    // Whether this build can serve HTTPS, and check logins.
    static bool TlsAvailable();
    static bool LoginAvailable();
    // Reads a PEM certificate chain and its key as Start would; throws
    // EHttpServerError naming the file and what is wrong with it. For checks
    // of a configuration before it is used; any thread.
    static void CheckTls(const std::string& certFile, const std::string& keyFile);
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
    std::vector<std::string> FListen;  // empty: every address
    std::string FTlsCert;
    std::string FTlsKey;
    uint16_t FRedirectPort = 0;
    THttpLoginSettings FLogin;
    std::string FCsp = kDefaultContentSecurityPolicy;
    THttpHandler FHandler;
    THttpQuickTest FQuickTest;
    THttpLogHandler FLog;
    THttpServerLimits FLimits;
    std::unique_ptr<TImpl> FImpl;  // set while active
};

}  // namespace hox
