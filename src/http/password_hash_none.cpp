// Builds without libsodium (the Windows cross build): no logins.
#include "http/password_hash.h"

#include "os/errors.h"

namespace hox {

namespace {

// Every function that needs hashing ends here, so callers get one EError naming the missing
// library.
[[noreturn]] void Unavailable() {
    throw EError("this build of hoxmondata has no password hashing (built without libsodium)");
}

}  // namespace

bool PasswordHashAvailable() {
    return false;
}

std::string HashPassword(std::string_view, const TPasswordCost&) {
    Unavailable();
}

bool VerifyPassword(const std::string&, std::string_view) {
    Unavailable();
}

bool IsPasswordHash(std::string_view) {
    return false;
}

// Usable with an empty Problem: this build cannot tell, so the users file loads without warnings.
THashAudit AuditPasswordHash(std::string_view) {
    return {};
}

std::optional<std::string> DecodeBase64(std::string_view) {
    Unavailable();
}

bool SameSecret(std::string_view a, std::string_view b) {
    return a == b;
}

}  // namespace hox
