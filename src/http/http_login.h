// THttpLogin: the HTTP server's login gate. It decides for each request
// whether its client needs no login (an address of AllowWithoutLogin), must
// log in (401 with a Basic challenge), is refused a login over plain HTTP,
// is turned away after too many failures or while its last logins are still
// being checked (429), or brings a login that has to be checked against the
// users file, which is slow work for a worker.
// Internal to the server; every method may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_address.h"
#include "http/http_server.h"
#include "http/login_throttle.h"
#include "http/login_users.h"

namespace hox {

class THttpServerLog;

class THttpLogin {
  public:
    // Busy: the client's passwords are being checked already; it is turned
    // away unchecked and may ask again in BusyTime.
    enum class TVerdict { Pass, Verify, Ask, PlainRefused, Throttled, Busy };

    // What a connection remembers of the login it passed, so that the next
    // request with the same header costs no hash: the header and the users
    // file it was checked against.
    struct TPassed {
        std::string Authorization;
        uint64_t Generation = 0;
    };

    // Reads the users file and the addresses; throws EHttpServerError for a
    // users file that cannot be read or is damaged, or an address that is
    // none. log must outlive this object.
    THttpLogin(const THttpLoginSettings& settings, THttpServerLog& log,
               const TLoginThrottle::TLimits& limits = {});

    // The verdict for a request, quickly: no password is checked here. A
    // login that passed lately, on this connection or any other, passes
    // again. Verify reserves one of the client's checks: the caller then
    // calls Verify, or Abandon when the check will not run.
    TVerdict Check(const std::string& remote, bool secure, std::string_view authorization,
                   const TPassed& passed);
    // Checks the Basic login against the users file: slow (Argon2id), so on
    // a worker. On success fills passed; a failure counts towards the
    // client's throttle.
    bool Verify(const std::string& remote, std::string_view authorization, TPassed& passed);
    // Gives back the check a Verify verdict reserved, when no worker took it.
    void Abandon(const std::string& remote);
    // Reads the users file afresh; the logins passed before no longer count.
    // Throws EHttpServerError and keeps the old users then.
    void ReloadUsers();

    // Who the throttle counts a remote address as: an IPv4 address as
    // itself (also written as ::ffff:a.b.c.d), an IPv6 address as its /64
    // network, which one household or one attacker usually has whole.
    static std::string ClientKey(const std::string& remote);

    // The WWW-Authenticate value of a 401.
    const std::string& Challenge() const { return FChallenge; }
    std::chrono::seconds BlockTime() const { return FThrottle.Limits().Block; }
    static constexpr std::chrono::seconds BusyTime{1};

  private:
    bool AllowedWithoutLogin(const std::string& remote) const;
    std::shared_ptr<const TLoginUsers> Users(uint64_t* generation = nullptr) const;
    bool PassedLately(std::string_view authorization, const TPassed& passed) const;
    void Remember(const std::string& authorization, uint64_t generation);
    const std::string& DummyHash();

    const std::string FUsersFile;
    const bool FAllowPlainLogin;
    const std::string FChallenge;
    std::vector<TIpNetwork> FAllowed;
    THttpServerLog& FLog;
    TLoginThrottle FThrottle;
    // Few hashes at once, each taking its tens of MiB.
    std::counting_semaphore<> FHashSlots{2};
    std::once_flag FDummyOnce;
    std::string FDummyHash;  // checked for unknown names, so that they take as long

    mutable std::mutex FMu;
    std::shared_ptr<const TLoginUsers> FUsers;  // guarded by FMu
    uint64_t FGeneration = 1;                   // guarded by FMu
    // The Authorization headers that passed last against this generation,
    // the latest at the back: a browser sends the one it passed with on
    // several new connections at once, which must cost no hash. Guarded by
    // FMu; at most kPassedLately.
    std::vector<std::string> FPassedLately;
};

}  // namespace hox
