// THttpConnections: the HTTP server's connection budget. It counts the open
// connections and keeps those idle between two requests in the order in which
// they fell idle, so that at the budget a new connection takes the place of
// the one idle the longest, as nginx does. Internal to the server; every
// method may be called from any thread, and none calls out.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include <boost/intrusive/list.hpp>

#include "http/http_session.h"

namespace hox {

class THttpConnections {
  public:
    explicit THttpConnections(size_t budget) : FBudget(budget) {}
    THttpConnections(const THttpConnections&) = delete;
    THttpConnections& operator=(const THttpConnections&) = delete;

    // Gives a new session a place: true below the budget, or when the session
    // idle the longest gives up its place, which is then handed out in
    // `evicted` for the caller to close; false at the budget with none idle.
    bool Admit(THttpSession& session, std::shared_ptr<THttpSession>& evicted);
    // The session waits for its next request and may be evicted until Wake.
    void Idle(THttpSession& session);
    // The session's next request has begun; false when it was evicted.
    bool Wake(THttpSession& session);
    // The session is going; it gives back its place, if it has one.
    void Ended(THttpSession& session);

    size_t Count() const;
    size_t Budget() const { return FBudget; }

  private:
    // Hooked through THttpSession::FIdleHook; the session guarantees that it
    // is unhooked (by Wake or Ended) before it goes.
    using TIdleHook = boost::intrusive::member_hook<THttpSession, THttpSession::TIdleHook,
                                                    &THttpSession::FIdleHook>;
    using TIdleList = boost::intrusive::list<THttpSession, TIdleHook>;

    const size_t FBudget;
    mutable std::mutex FMu;
    size_t FCount = 0;  // guarded by FMu: sessions with a place
    TIdleList FIdle;    // guarded by FMu: longest idle first
};

}  // namespace hox
