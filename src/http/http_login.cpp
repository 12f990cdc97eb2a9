/*
 * Decides per request whether a login is needed, and checks Basic logins against a users file that
 * can be reloaded at any time. Check runs first and is quick: allow-list, plain-HTTP rule,
 * throttle, then the recently passed logins. It returns Verify only after the throttle has
 * reserved a check, and that reservation must be ended by Verify or by Abandon. Each reload
 * installs a new shared snapshot and bumps FGeneration, which voids every remembered login.
 */
#include "http/http_login.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "http/beast_names.h"
#include "http/http_address.h"
#include "http/http_server_log.h"
#include "http/password_hash.h"

namespace hox {

namespace {

constexpr std::string_view kBasic = "Basic ";

// Enough for the browsers of a household, each with the login it passed.
constexpr size_t kPassedLately = 16;

// The realm goes into a quoted header value.
std::string ChallengeFor(std::string_view realm) {
    // Control bytes, DEL, '"' and '\\' are dropped, and bytes from 0x80 up (UTF-8) are kept. For
    // example, the realm My "home" gives Basic realm="My home", charset="UTF-8".
    std::string clean;
    for (char c : realm) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\' && c != 0x7F) {
            clean += c;
        }
    }
    return "Basic realm=\"" + clean + "\", charset=\"UTF-8\"";
}

}  // namespace

THttpLogin::THttpLogin(const THttpLoginSettings& settings, THttpServerLog& log,
                       const TLoginThrottle::TLimits& limits)
    : FUsersFile(settings.UsersFile),
      FAllowPlainLogin(settings.AllowPlainLogin),
      FChallenge(ChallengeFor(settings.Realm)),
      FLog(log),
      FThrottle(limits) {
    if (!PasswordHashAvailable()) {
        throw EHttpServerError(
            "a users file is configured, but this build has no login support "
            "(built without libsodium)");
    }
    // A single entry that does not parse stops construction, so the server never starts with a
    // partial allow-list.
    for (const std::string& entry : settings.AllowWithoutLogin) {
        const std::optional<TIpNetwork> network = ParseIpNetwork(entry);
        if (!network) {
            throw EHttpServerError("allow_without_login: \"" + entry +
                                   "\" is no IP address or CIDR range (such as 192.168.1.0/24)");
        }
        FAllowed.push_back(*network);
    }
    ReloadUsers();
}

void THttpLogin::ReloadUsers() {
    TLoginUsers users;
    try {
        // The file is loaded before the lock is taken, so requests keep using the old users while
        // it is read, and a failed load leaves everything as it was.
        users = TLoginUsers::Load(FUsersFile);
    } catch (const std::exception& e) {
        throw EHttpServerError(e.what());
    }
    if (users.Empty()) {
        FLog.Write("login set-up", "users file " + FUsersFile +
                                       " lists no user: only addresses of allow_without_login "
                                       "get answers");
    }
    // One line for all, as the log holds back a kind's lines for a while.
    std::string warnings;
    for (const std::string& warning : users.Warnings()) {
        warnings += (warnings.empty() ? "" : "; ") + warning;
    }
    if (!warnings.empty()) {
        FLog.Write("users file warnings", "users file " + FUsersFile + ": " + warnings);
    }
    std::lock_guard lock(FMu);
    // A Verify that already holds the old snapshot keeps it alive through its shared_ptr. Bumping
    // the generation and clearing FPassedLately makes every TPassed saved against the old file
    // miss in PassedLately.
    FUsers = std::make_shared<const TLoginUsers>(std::move(users));
    ++FGeneration;
    FPassedLately.clear();
}

std::shared_ptr<const TLoginUsers> THttpLogin::Users(uint64_t* generation) const {
    std::lock_guard lock(FMu);
    if (generation != nullptr) {
        *generation = FGeneration;
    }
    return FUsers;
}

bool THttpLogin::AllowedWithoutLogin(const std::string& remote) const {
    // A remote that is not a plain address never matches, and neither does a remote of the other
    // family.
    const std::optional<TIpNetwork> address = ParseIpAddress(remote);
    return address && std::any_of(FAllowed.begin(), FAllowed.end(), [&](const TIpNetwork& network) {
               return network.Contains(*address);
           });
}

std::string THttpLogin::ClientKey(const std::string& remote) {
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(remote, ec);
    // Text that is no address, or an IPv4 address, is returned unchanged.
    if (ec || address.is_v4()) {
        return remote;
    }
    const asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    }
    asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

THttpLogin::TVerdict THttpLogin::Check(const std::string& remote, bool secure,
                                       std::string_view authorization, const TPassed& passed) {
    // The order matters. Allowed addresses skip everything else. A blocked client gets 429 even
    // without a header. A remembered login passes before Begin, so it reserves no check.
    if (AllowedWithoutLogin(remote)) {
        return TVerdict::Pass;
    }
    if (!secure && !FAllowPlainLogin) {
        return TVerdict::PlainRefused;
    }
    const std::string client = ClientKey(remote);
    const TLoginThrottle::TClock::time_point now = TLoginThrottle::TClock::now();
    if (FThrottle.Blocked(client, now)) {
        return TVerdict::Throttled;
    }
    if (!authorization.starts_with(kBasic)) {
        return TVerdict::Ask;
    }
    if (PassedLately(authorization, passed)) {
        return TVerdict::Pass;
    }
    switch (FThrottle.Begin(client, now)) {
        case TLoginThrottle::TAdmission::Check:
            return TVerdict::Verify;
        case TLoginThrottle::TAdmission::Blocked:
            return TVerdict::Throttled;
        case TLoginThrottle::TAdmission::Busy:
            break;
    }
    return TVerdict::Busy;
}

bool THttpLogin::PassedLately(std::string_view authorization, const TPassed& passed) const {
    std::lock_guard lock(FMu);
    // The connection's own TPassed counts only against the current generation; the shared list is
    // cleared on reload, so it needs no such test.
    if (passed.Generation == FGeneration && SameSecret(passed.Authorization, authorization)) {
        return true;
    }
    return std::any_of(
        FPassedLately.begin(), FPassedLately.end(),
        [authorization](const std::string& known) { return SameSecret(known, authorization); });
}

// A login checked against an older users file is not remembered: the file
// may have dropped the user meanwhile.
void THttpLogin::Remember(const std::string& authorization, uint64_t generation) {
    std::lock_guard lock(FMu);
    if (generation != FGeneration) {
        return;
    }
    // A header already present is moved to the back. At 16 entries the oldest, at the front, is
    // dropped.
    std::erase_if(FPassedLately,
                  [&authorization](const std::string& known) { return known == authorization; });
    if (FPassedLately.size() == kPassedLately) {
        FPassedLately.erase(FPassedLately.begin());
    }
    FPassedLately.push_back(authorization);
}

const std::string& THttpLogin::DummyHash() {
    std::call_once(FDummyOnce, [this] { FDummyHash = HashPassword("no such user"); });
    return FDummyHash;
}

void THttpLogin::Abandon(const std::string& remote) {
    FThrottle.Abandoned(ClientKey(remote));
}

bool THttpLogin::Verify(const std::string& remote, std::string_view authorization,
                        TPassed& passed) {
    const std::string client = ClientKey(remote);
    uint64_t generation = 0;
    const std::shared_ptr<const TLoginUsers> users = Users(&generation);
    std::string name;
    std::string password;
    if (authorization.starts_with(kBasic)) {
        // Spaces after "Basic " are skipped. Text that does not decode, or has no colon, leaves
        // the name and password empty, and the check below then fails.
        std::string_view encoded = authorization.substr(kBasic.size());
        while (!encoded.empty() && encoded.front() == ' ') {
            encoded.remove_prefix(1);
        }
        const std::optional<std::string> pair = DecodeBase64(encoded);
        const size_t colon = pair ? pair->find(':') : std::string::npos;
        if (colon != std::string::npos) {
            name = pair->substr(0, colon);
            password = pair->substr(colon + 1);
        }
    }
    const std::string hash = users->HashOf(name);
    bool ok = false;
    {
        // At most two hashes run at once. The slot is released on both paths, and if the hash
        // throws, the throttle's reserved check is given back before the exception goes on.
        FHashSlots.acquire();
        try {
            // An unknown name is still hashed, against the dummy hash, so that it takes as long as
            // a known one. The !hash.empty() test keeps that dummy match from passing.
            ok = VerifyPassword(hash.empty() ? DummyHash() : hash, password) && !hash.empty();
        } catch (...) {
            FHashSlots.release();
            FThrottle.Abandoned(client);
            throw;
        }
        FHashSlots.release();
    }
    if (ok) {
        FThrottle.Succeeded(client);
        Remember(std::string(authorization), generation);
        passed = {std::string(authorization), generation};
        return true;
    }
    // The name goes into the log only when it is a valid name; anything else is logged as "an
    // unknown name".
    const std::string who = TLoginUsers::ValidName(name) ? "\"" + name + "\"" : "an unknown name";
    FLog.Write("failed logins", "HTTP login as " + who + " from " + remote + " failed");
    // Failed returns true for the failure that starts a block, so the line about the block is
    // written once per block.
    if (FThrottle.Failed(client, TLoginThrottle::TClock::now())) {
        // For an IPv6 client, such as remote "2001:db8::5" counted as "2001:db8::/64", the log
        // names the network as well.
        const std::string network = client == remote ? "" : " (counted with " + client + ")";
        FLog.Write("clients turned away after failed logins",
                   "HTTP client " + remote + network + " failed to log in " +
                       std::to_string(FThrottle.Limits().MaxFailures) + " times within " +
                       std::to_string(FThrottle.Limits().Window.count()) +
                       " s: turned away (429) for " +
                       std::to_string(FThrottle.Limits().Block.count()) + " s");
    }
    return false;
}

}  // namespace hox
