/*
 * Argon2id password hashing, base64 decoding and constant-time comparison, all through libsodium.
 * Every function that calls into libsodium first runs InitSodium, so callers need no set-up order.
 * The stored hash is libsodium's self-describing string, and verification reads its cost from that
 * string.
 */
#include "platform/password_hash.h"

#include <sodium.h>

#include <mutex>
#include <vector>

#include "platform/errors.h"

namespace hox {

namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";

void InitSodium() {
    // If sodium_init fails, the exception leaves the once_flag unset, so the next call tries
    // again.
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw EError("libsodium cannot be initialised");
        }
    });
}

}  // namespace

bool PasswordHashAvailable() {
    return true;
}

std::string HashPassword(std::string_view password, const TPasswordCost& cost) {
    InitSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.Passes, cost.MemoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw EError("hashing the password failed (out of memory?)");
    }
    // libsodium NUL-terminates out, so the returned string ends there.
    return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    InitSodium();
    if (!IsPasswordHash(hash)) {
        return false;
    }
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(std::string_view text) {
    // The comparison is strictly less because STRBYTES counts the terminating NUL.
    return text.size() < crypto_pwhash_STRBYTES && text.starts_with(kArgon2idPrefix);
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    InitSodium();
    // This is room for the decoded bytes plus some slack: 8 characters give 9 bytes.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(bytes.data()), length);
}

bool SameSecret(std::string_view a, std::string_view b) {
    InitSodium();
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace hox
