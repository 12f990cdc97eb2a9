// Password hashes for the web server's logins: Argon2id in the PHC text form
// ("$argon2id$v=19$m=...$salt$hash") through libsodium, and the Base64 of
// HTTP Basic. Pure functions, safe on any thread. Builds without libsodium
// have none of it: PasswordHashAvailable() is false and the rest throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hox {

// What one hash costs to make and to check. The defaults are libsodium's
// "interactive" limits: about 64 MiB and a tenth of a second.
struct TPasswordCost {
    uint64_t Passes = 2;
    size_t MemoryBytes = 64u << 20;
};

bool PasswordHashAvailable();

// A new Argon2id hash of password with a random salt. Throws EError when the
// build has no hashing or the memory cannot be had.
std::string HashPassword(std::string_view password, const TPasswordCost& cost = {});

// Whether password matches hash; false for a hash that is no Argon2id hash.
// Takes as long and as much memory as the hash's own cost says. Throws
// EError when the build has no hashing.
bool VerifyPassword(const std::string& hash, std::string_view password);

// Whether text looks like an Argon2id hash this build can check.
bool IsPasswordHash(std::string_view text);

// What a stored hash is worth, found without hashing. Not Usable: it can
// never match, being damaged or cut short (its hash shorter than the 32
// bytes HashPassword writes). Usable with a Problem: its cost is below
// libsodium's interactive limits, so it is checked but guessed faster. An
// empty Problem: sound, or a build that cannot tell.
struct THashAudit {
    bool Usable = true;
    std::string Problem;  // "is truncated (24 of 32 bytes)"
};
THashAudit AuditPasswordHash(std::string_view hash);

// Decodes standard Base64 (with padding); nothing for anything else.
std::optional<std::string> DecodeBase64(std::string_view text);

// Compares two texts in a time that depends on their lengths only.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace hox
