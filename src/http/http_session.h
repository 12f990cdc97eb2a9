// THttpSession: one client connection of the HTTP server, internal to it.
// With TLS it first completes the handshake. It reads requests, lets the
// login gate judge each, has the handler answer it (at once on its I/O thread when
// the quick test says so, else on a worker) and writes the answers, every
// read and write under a deadline. A session lives in the shared pointers its
// pending operations hold, and runs on the one I/O thread whose io_context
// its socket belongs to; only the handler runs elsewhere, while the session
// waits for it, and so does the making of each piece of a body source.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/intrusive/list_hook.hpp>
#if HOX_TLS
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#endif

#include "http/beast_names.h"
#include "http/http_login.h"
#include "http/http_server.h"

namespace hox {

class THttpConnections;
class THttpServerLog;
class THttpTlsState;
class TWorkerPool;

// What the sessions of one listening port share; the server outlives its
// sessions.
struct THttpSessionShared {
    THttpHandler Handler;
    THttpQuickTest QuickTest;
    THttpServerLimits Limits;
    THttpServerLog& Log;
    THttpConnections& Connections;
    TWorkerPool& Workers;
    THttpTlsState* Tls = nullptr;  // HTTPS; none: plain HTTP
    THttpLogin* Login = nullptr;   // none: no login asked
    uint16_t RedirectToPort = 0;   // answers every request with a redirect there
    // Added to every answer that does not carry the header already.
    THttpServerHeaders Headers;
};

class THttpSession : public std::enable_shared_from_this<THttpSession> {
  public:
    // Takes an accepted socket, on any thread.
    THttpSession(const THttpSessionShared& server, tcp::socket socket, std::string remote);
    ~THttpSession();
    THttpSession(const THttpSession&) = delete;
    THttpSession& operator=(const THttpSession&) = delete;

    // Serves the connection; on its I/O thread.
    void Start();
    // Answers 503 and closes, for a connection beyond the budget; in place of
    // Start, on the accepting thread.
    void Refuse();
    // Closes the connection, which ends whatever it waits for; on its I/O
    // thread. Once more is harmless.
    void Close();

    const asio::any_io_executor& Executor() const { return FExecutor; }
    const std::string& Remote() const { return FRemote; }

  private:
    friend class THttpConnections;
    using TIdleHook = boost::intrusive::list_member_hook<>;
    using TClock = std::chrono::steady_clock;
    struct TExchange;  // one request and its answer
    enum class TPhase { Handshaking, Waiting, Reading, Handling, Writing, Lingering };

    void WaitForRequest(bool keptAlive);
    void Readable(const error_code& ec, bool keptAlive);
    void ReadHeader();
    void HeaderRead(const error_code& ec);
    void ReadBody();
    void Dispatch();
    // False when the gate answered the request itself, or took it to a worker.
    bool PassLogin();
    // Answers 401, 403 or 429 as the login gate's verdict says.
    void Deny(THttpLogin::TVerdict verdict);
    void Redirect();
    void RefuseRequest(const error_code& ec);
    void RunHandler();
    void Answer();
    void SendError(int no);
    void Send(void (THttpSession::*then)());
    std::string_view Validate(std::string_view body);
    void SendFile();
    void SendFileRest();
    bool ReadFilePiece(size_t n);
    void SendSource();
    void MakeSourcePiece();
    void SendSourcePiece();
    void Write(std::string_view first, std::string_view second, void (THttpSession::*then)());
    // Calls f with the stream requests and answers travel on: the TLS stream
    // or the plain socket.
    template <class F>
    void OnStream(F&& f);
    void Finished();
    void Linger();
    void LingerRead();

    void SetDeadline(TClock::time_point at);
    void TimerFired(const error_code& ec);
    void TimedOut();

    const THttpSessionShared& FServer;
    const std::string FRemote;
    const asio::any_io_executor FExecutor;  // the socket's, fixed: may be read on any thread
    tcp::socket FSocket;
#if HOX_TLS
    std::shared_ptr<asio::ssl::context> FTlsContext;        // lives as long as FTls
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> FTls;  // none: plain HTTP
#endif
    THttpLogin::TPassed FLoginPassed;  // the connection's last login that passed
    // Input read beyond the current request stays here; freed while the
    // connection is idle, so that thousands of idle ones cost little.
    beast::flat_buffer FBuffer;
    std::unique_ptr<TExchange> FExchange;  // from the first byte of a request to its answer
    TPhase FPhase = TPhase::Waiting;
    bool FClosed = false;
    size_t FLingered = 0;  // bytes dropped since the lingering close began

    // One timer keeps the deadline of whatever the session waits for. It is
    // armed only when the deadline comes earlier than its expiry; when it
    // fires early, it is armed again for the deadline, so that a deadline
    // moved later costs nothing until then.
    asio::steady_timer FTimer;
    TClock::time_point FDeadline = TClock::time_point::max();  // none while the handler runs
    TClock::time_point FTimerAt = TClock::time_point::max();   // max: not armed

    // Owned by THttpConnections and guarded by its lock: the place in its
    // list of idle sessions, and whether the session counts in its budget.
    TIdleHook FIdleHook;
    bool FHasPlace = false;
};

}  // namespace hox
