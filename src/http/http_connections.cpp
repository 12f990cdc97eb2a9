/*
 * Keeps two things under FMu: a count of the sessions that hold a place, and a list of idle
 * sessions with the longest idle at the front. Admit hands out places, Idle and Wake put a session
 * on the list and take it off, and Ended unlinks a session and gives back its place at most once.
 */
#include "http/http_connections.h"

namespace hox {

bool THttpConnections::Admit(THttpSession& session, std::shared_ptr<THttpSession>& evicted) {
    std::lock_guard lock(FMu);
    if (FCount < FBudget) {
        ++FCount;
        session.FHasPlace = true;
        return true;
    }
    // At the budget, the first idle session that is still owned gives up its place. Entries whose
    // owner is gone are dropped from the list, and the loop goes on.
    while (!FIdle.empty()) {
        THttpSession& oldest = FIdle.front();
        FIdle.pop_front();
        // One whose last owner let go already is about to call Ended, and
        // gives back its place there.
        evicted = oldest.weak_from_this().lock();
        if (evicted) {
            // FCount stays the same because the place passes straight to the new session. With
            // FHasPlace false, the evicted session's Wake returns false and its Ended takes
            // nothing off the count.
            evicted->FHasPlace = false;
            session.FHasPlace = true;
            return true;
        }
    }
    return false;
}

void THttpConnections::Idle(THttpSession& session) {
    std::lock_guard lock(FMu);
    FIdle.push_back(session);
}

bool THttpConnections::Wake(THttpSession& session) {
    std::lock_guard lock(FMu);
    if (session.FIdleHook.is_linked()) {
        FIdle.erase(FIdle.iterator_to(session));
    }
    return session.FHasPlace;
}

void THttpConnections::Ended(THttpSession& session) {
    std::lock_guard lock(FMu);
    if (session.FIdleHook.is_linked()) {
        FIdle.erase(FIdle.iterator_to(session));
    }
    // Only a session that still holds a place lowers the count, so an evicted or refused session
    // never takes FCount below the true number.
    if (session.FHasPlace) {
        session.FHasPlace = false;
        --FCount;
    }
}

size_t THttpConnections::Count() const {
    std::lock_guard lock(FMu);
    return FCount;
}

}  // namespace hox
