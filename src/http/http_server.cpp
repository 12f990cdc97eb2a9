// The server runs a few I/O threads, each with an io_context of its own, and
// a pool of workers. The first I/O thread also accepts, and hands each new
// connection to the I/O threads in turn; a connection stays on its thread, so
// its session needs no lock. Every wait has a deadline, so a client that sends
// slowly or not at all is cut off when its time runs out.
#include "http/http_server.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/beast_names.h"
#include "http/http_connections.h"
#include "http/http_login.h"
#include "http/http_server_log.h"
#include "http/http_session.h"
#include "http/password_hash.h"
#include "os/file.h"
#if HOX_TLS
#include "http/http_tls.h"
#endif
#include "http/worker_pool.h"
#include "os/thread.h"

namespace hox {

namespace {

constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr int kAcceptBatch = 64;
// Descriptors kept free of connections, for the files they fetch, day files
// and pipes.
constexpr size_t kSpareFiles = 256;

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

// The budget as far as the process may open descriptors.
size_t FittedBudget(size_t wanted) {
    const size_t files = RaiseOpenFileLimit(wanted + kSpareFiles);
    const size_t fits = files > 2 * kSpareFiles ? files - kSpareFiles : files / 2;
    return std::max<size_t>(1, std::min(wanted, fits));
}

struct TIoThread {
    asio::io_context Context{1};
    // Keeps run() going while no connection is open.
    asio::executor_work_guard<asio::io_context::executor_type> Work{Context.get_executor()};
    std::thread Thread;
};

// A listening socket; after a failed accept it pauses instead of spinning.
struct TListener {
    // Non-blocking, so that an accept without a connection waiting returns.
    TListener(tcp::acceptor acceptor, const THttpSessionShared& shared)
        : Acceptor(std::move(acceptor)), Pause(Acceptor.get_executor()), Shared(shared) {
        Acceptor.non_blocking(true);
    }
    tcp::acceptor Acceptor;
    asio::steady_timer Pause;
    const THttpSessionShared& Shared;  // of the sessions it accepts
};

THttpServerHeaders ServerHeaders(bool tls, const std::string& csp) {
    std::vector<std::pair<std::string, std::string>> headers{{"X-Content-Type-Options", "nosniff"},
                                                             {"Referrer-Policy", "same-origin"}};
    if (tls) {
        headers.emplace_back("Strict-Transport-Security", "max-age=31536000");
    }
    if (!csp.empty()) {
        headers.emplace_back("Content-Security-Policy", csp);
    }
    return THttpServerHeaders(std::move(headers));
}

#if HOX_TLS
std::unique_ptr<THttpTlsState> MakeTls(const std::string& cert, const std::string& key) {
    if (cert.empty() && key.empty()) {
        return nullptr;
    }
    return std::make_unique<THttpTlsState>(cert, key);
}
#else
}  // namespace

// Builds without OpenSSL have no TLS state: MakeTls refuses to make one.
class THttpTlsState {};

namespace {

std::unique_ptr<THttpTlsState> MakeTls(const std::string& cert, const std::string& key) {
    if (cert.empty() && key.empty()) {
        return nullptr;
    }
    throw EHttpServerError(
        "HTTPS is configured, but this build has no TLS support (built "
        "without OpenSSL)");
}
#endif

std::vector<std::unique_ptr<TIoThread>> MakeIoThreads(size_t wanted) {
    const size_t n = wanted > 0 ? wanted : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<TIoThread>> threads;
    while (threads.size() < n) {
        threads.push_back(std::make_unique<TIoThread>());
    }
    return threads;
}

}  // namespace

class THttpServer::TImpl {
  public:
    explicit TImpl(const THttpServer& config);
    ~TImpl();

    void Listen(uint16_t wanted, const std::vector<std::string>& addresses, uint16_t redirectPort);
    void Run();
    void Reload();
    size_t ConnectionCount() const { return FConnections.Count(); }

    uint16_t FPort = 0;
    bool FIpv6 = false;  // an acceptor takes IPv6 connections

  private:
    // Listens on the port for the sessions of shared, on every address or
    // those given; returns the port (the one the system chose for 0).
    uint16_t ListenAll(uint16_t wanted, const std::vector<std::string>& addresses,
                       const THttpSessionShared& shared, bool& ipv6);
    void ListenOn(const std::string& bindAddress, uint16_t wanted, bool dualStack,
                  const THttpSessionShared& shared, uint16_t& port, bool& ipv6);
    void Accept(TListener& listener);
    void Accepted(TListener& listener, const error_code& ec, tcp::socket socket);
    void Admit(const THttpSessionShared& shared, tcp::socket socket);
    asio::io_context& Acceptor() { return FThreads.front()->Context; }
    // The I/O threads in turn, for new connections.
    asio::io_context& NextContext();

    // Declared in the order of their need: sessions report to FConnections
    // when they go, which is when the io_contexts of FThreads go.
    THttpConnections FConnections;
    std::vector<std::unique_ptr<TIoThread>> FThreads;
    THttpServerLog FLog;
    TWorkerPool FWorkers;
    std::unique_ptr<THttpTlsState> FTls;
    std::unique_ptr<THttpLogin> FLogin;
    THttpSessionShared FShared;
    THttpSessionShared FRedirectShared;                  // of the redirect port's sessions
    std::vector<std::unique_ptr<TListener>> FListeners;  // on the first I/O thread
    size_t FNextThread = 0;                              // the first I/O thread's
};

THttpServer::TImpl::TImpl(const THttpServer& config)
    : FConnections(FittedBudget(config.FLimits.MaxConnections)),
      FThreads(MakeIoThreads(config.FLimits.IoThreads)),
      FLog(config.FLog, FThreads.front()->Context, config.FLimits.LogPeriod),
      FWorkers(config.FLimits.Workers, config.FLimits.MaxWaitingRequests, "HttpWorker"),
      FTls(MakeTls(config.FTlsCert, config.FTlsKey)),
      FLogin(config.FLogin.UsersFile.empty() ? nullptr
                                             : std::make_unique<THttpLogin>(config.FLogin, FLog)),
      FShared{config.FHandler,
              config.FQuickTest,
              config.FLimits,
              FLog,
              FConnections,
              FWorkers,
              FTls.get(),
              FLogin.get(),
              0,
              ServerHeaders(FTls != nullptr, config.FCsp)},
      FRedirectShared{nullptr,  nullptr, config.FLimits, FLog, FConnections,
                      FWorkers, nullptr, nullptr,        0,    ServerHeaders(false, {})} {}

void THttpServer::TImpl::ListenOn(const std::string& bindAddress, uint16_t wanted, bool dualStack,
                                  const THttpSessionShared& shared, uint16_t& port, bool& ipv6) {
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(bindAddress, ec);
    if (ec) {
        throw EHttpServerError("Cannot listen on \"" + bindAddress + "\": not an IP address");
    }
    tcp::acceptor acceptor(Acceptor());
    ec = OpenAndListen(acceptor, {address, wanted},
                       dualStack && address.is_v6() && address.is_unspecified());
    if (ec) {
        throw EHttpServerError("Cannot listen on " + bindAddress + " port " +
                               std::to_string(wanted) + ": " + ec.message());
    }
    port = acceptor.local_endpoint().port();
    ipv6 = ipv6 || address.is_v6();
    FListeners.push_back(std::make_unique<TListener>(std::move(acceptor), shared));
}

void THttpServer::TImpl::Listen(uint16_t wanted, const std::vector<std::string>& addresses,
                                uint16_t redirectPort) {
    FPort = ListenAll(wanted, addresses, FShared, FIpv6);
    if (redirectPort != 0) {
        if (!FTls) {
            throw EHttpServerError("redirect_port " + std::to_string(redirectPort) +
                                   " redirects to HTTPS, which needs tls_cert and tls_key");
        }
        FRedirectShared.RedirectToPort = FPort;
        bool ignored = false;
        ListenAll(redirectPort, addresses, FRedirectShared, ignored);
    }
}

uint16_t THttpServer::TImpl::ListenAll(uint16_t wanted, const std::vector<std::string>& addresses,
                                       const THttpSessionShared& shared, bool& ipv6) {
    uint16_t port = wanted;
    if (!addresses.empty()) {
        // "::" stands for every address, IPv4 ones included where the system
        // can, unless IPv4 addresses are listed beside it.
        const bool dualStack = std::none_of(addresses.begin(), addresses.end(), [](const auto& a) {
            return a.find(':') == std::string::npos;
        });
        for (const std::string& address : addresses) {
            ListenOn(address, port, dualStack, shared, port, ipv6);
        }
        return port;
    }
    auto fail = [wanted](const error_code& ec) {
        return EHttpServerError("Cannot listen on port " + std::to_string(wanted) + ": " +
                                ec.message());
    };
    // One IPv6 socket that also takes IPv4 connections, where the system can.
    tcp::acceptor dual(Acceptor());
    error_code ec = OpenAndListen(dual, {asio::ip::address_v6::any(), wanted}, true);
    if (!ec) {
        ipv6 = true;
        FListeners.push_back(std::make_unique<TListener>(std::move(dual), shared));
        return FListeners.back()->Acceptor.local_endpoint().port();
    }
    if (ec == asio::error::address_in_use || ec == asio::error::access_denied) {
        throw fail(ec);
    }
    tcp::acceptor v4(Acceptor());
    ec = OpenAndListen(v4, {asio::ip::address_v4::any(), wanted}, false);
    if (ec) {
        throw fail(ec);
    }
    port = v4.local_endpoint().port();
    FListeners.push_back(std::make_unique<TListener>(std::move(v4), shared));
    // IPv6 beside it where the system has IPv6 but no dual-stack sockets.
    tcp::acceptor v6(Acceptor());
    if (!OpenAndListen(v6, {asio::ip::address_v6::any(), port}, false)) {
        ipv6 = true;
        FListeners.push_back(std::make_unique<TListener>(std::move(v6), shared));
    }
    return port;
}

void THttpServer::TImpl::Reload() {
    std::string failures;
    auto attempt = [&failures](auto&& reload) {
        try {
            reload();
        } catch (const std::exception& e) {
            failures += (failures.empty() ? "" : "; ") + std::string(e.what());
        }
    };
#if HOX_TLS
    if (FTls) {
        attempt([this] { FTls->Reload(); });
    }
#endif
    if (FLogin) {
        attempt([this] { FLogin->ReloadUsers(); });
    }
    if (!failures.empty()) {
        throw EHttpServerError(failures);
    }
}

void THttpServer::TImpl::Run() {
    for (auto& listener : FListeners) {
        Accept(*listener);
    }
    for (auto& thread : FThreads) {
        thread->Thread = std::thread([this, &context = thread->Context] {
            SetCurrentThreadName("HttpIo");
            for (;;) {
                try {
                    context.run();
                    return;
                } catch (const std::exception& e) {
                    FLog.Write("I/O thread failures",
                               std::string("HTTP I/O thread failed: ") + e.what());
                }
            }
        });
    }
}

asio::io_context& THttpServer::TImpl::NextContext() {
    asio::io_context& next = FThreads[FNextThread]->Context;
    FNextThread = (FNextThread + 1) % FThreads.size();
    return next;
}

void THttpServer::TImpl::Accept(TListener& listener) {
    listener.Acceptor.async_accept(NextContext(),
                                   [this, &listener](const error_code& ec, tcp::socket socket) {
                                       Accepted(listener, ec, std::move(socket));
                                   });
}

// One accept per completion would let a burst of new connections wait in the
// backlog, each for a round through every busy session; so those already
// waiting are taken at once, up to a batch.
void THttpServer::TImpl::Accepted(TListener& listener, const error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) {
        return;
    }
    if (ec) {
        // Mostly out of descriptors: pause instead of spinning on the error.
        FLog.Write("failed accepts", "Accepting an HTTP connection failed: " + ec.message());
        listener.Pause.expires_after(kAcceptPause);
        listener.Pause.async_wait([this, &listener](const error_code& waited) {
            if (!waited) {
                Accept(listener);
            }
        });
        return;
    }
    Admit(listener.Shared, std::move(socket));
    for (int i = 1; i < kAcceptBatch; ++i) {
        tcp::socket next(NextContext());
        error_code failed;
        listener.Acceptor.accept(next, failed);
        if (failed) {
            break;  // none waits (or a failure, which the next accept meets again)
        }
        Admit(listener.Shared, std::move(next));
    }
    Accept(listener);
}

void THttpServer::TImpl::Admit(const THttpSessionShared& shared, tcp::socket socket) {
    std::string remote = RemoteAddressText(socket);
    try {
        auto session = std::make_shared<THttpSession>(shared, std::move(socket), remote);
        std::shared_ptr<THttpSession> evicted;
        if (!FConnections.Admit(*session, evicted)) {
            session->Refuse();
            FLog.Write("connections refused", "HTTP connection from " + remote + " refused: " +
                                                  std::to_string(FConnections.Budget()) +
                                                  " connections are open and none is idle");
            return;
        }
        if (evicted) {
            FLog.Write("idle connections closed",
                       "HTTP server at its budget of " + std::to_string(FConnections.Budget()) +
                           " connections: closed the one idle the longest, from " +
                           evicted->Remote() + ", for one from " + remote);
            asio::post(evicted->Executor(), [evicted] { evicted->Close(); });
        }
        asio::post(session->Executor(), [session] { session->Start(); });
    } catch (const std::exception& e) {
        FLog.Write("failed connections",
                   "HTTP connection from " + remote + " dropped: " + e.what());
    }
}

// The I/O threads stop first, so that no session runs while the workers are
// stopped and the waiting requests dropped; the sessions go with the
// io_contexts, after this body.
THttpServer::TImpl::~TImpl() {
    for (auto& thread : FThreads) {
        thread->Context.stop();
    }
    for (auto& thread : FThreads) {
        if (thread->Thread.joinable()) {
            thread->Thread.join();
        }
    }
    FWorkers.Stop();
    FListeners.clear();
    FLog.Finish();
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
    try {
        auto impl = std::make_unique<TImpl>(*this);
        impl->Listen(FPort, FListen, FRedirectPort);
        impl->Run();
        FImpl = std::move(impl);
    } catch (const std::system_error& e) {
        throw EHttpServerError(std::string("Cannot start the HTTP server: ") + e.what());
    }
}

void THttpServer::Stop() {
    FImpl.reset();
}

void THttpServer::Reload() {
    if (FImpl) {
        FImpl->Reload();
    }
}

bool THttpServer::TlsAvailable() {
    return HOX_TLS != 0;
}

bool THttpServer::LoginAvailable() {
    return PasswordHashAvailable();
}

void THttpServer::CheckTls(const std::string& certFile, const std::string& keyFile) {
    MakeTls(certFile, keyFile);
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
