/*
 * Implements the hashing functions over libsodium; each entry point first runs InitSodium, which
 * initialises the library once for the process. AuditPasswordHash judges a stored hash by its text
 * alone: libsodium's parser first, then the hash length and the m= and t= costs read out of the
 * string.
 */
#include "http/password_hash.h"

#include <sodium.h>

#include <charconv>
#include <mutex>
#include <vector>

#include "os/errors.h"

namespace hox {

namespace {

constexpr std::string_view kArgon2idPrefix = "$argon2id$";
// The length crypto_pwhash_str writes. A hash cut short matches no password,
// as Argon2 makes a different hash for each length.
constexpr size_t kHashBytes = 32;

void InitSodium() {
    static std::once_flag once;
    // If sodium_init fails, the exception leaves the once_flag unset, so the next call tries
    // again.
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
    // crypto_pwhash_STRBYTES holds the longest hash text with its terminating zero, which ends the
    // returned string.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.Passes, cost.MemoryBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw EError("hashing the password failed (out of memory?)");
    }
    return out;
}

bool VerifyPassword(const std::string& hash, std::string_view password) {
    InitSodium();
    if (!IsPasswordHash(hash)) {
        return false;
    }
    // The shape is checked first, so a stored value of another kind is refused without reaching
    // libsodium.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(std::string_view text) {
    // Staying below crypto_pwhash_STRBYTES leaves room for the terminating zero.
    return text.size() < crypto_pwhash_STRBYTES && text.starts_with(kArgon2idPrefix);
}

THashAudit AuditPasswordHash(std::string_view hash) {
    InitSodium();
    const std::string text(hash);
    // libsodium's own reading of the hash, without the cost of checking it.
    if (!IsPasswordHash(text) ||
        crypto_pwhash_str_needs_rehash(text.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0) {
        return {false, "is damaged or truncated"};
    }
    // Read, it has the form $argon2id$v=19$m=M,t=T,p=P$SALT$HASH, the last
    // two in Base64 without padding.
    const size_t bytes = (text.size() - text.rfind('$') - 1) * 3 / 4;
    if (bytes < kHashBytes) {
        return {false, "is truncated (" + std::to_string(bytes) + " of " +
                           std::to_string(kHashBytes) + " bytes)"};
    }
    uint64_t memoryKiB = 0;
    uint64_t passes = 0;
    const char* end = text.data() + text.size();
    const char* at = text.data() + text.find("$m=") + 3;
    // from_chars stops at the first non-digit, where ",t=" is looked for; a t missing there leaves
    // passes at 0, reported as costing less.
    at = std::from_chars(at, end, memoryKiB).ptr;
    if (std::string_view(at, end).starts_with(",t=")) {
        std::from_chars(at + 3, end, passes);
    }
    const uint64_t minimumKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
    // With the TPasswordCost defaults a hash reads m=65536,t=2 and passes, as 64 MiB is 65536 KiB;
    // m=19456 would be reported as costing less.
    if (passes < crypto_pwhash_OPSLIMIT_INTERACTIVE || memoryKiB < minimumKiB) {
        return {true, "costs less (t=" + std::to_string(passes) +
                          ", m=" + std::to_string(memoryKiB) +
                          " KiB) than libsodium's interactive limits (t=" +
                          std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) +
                          ", m=" + std::to_string(minimumKiB) + " KiB)"};
    }
    return {};
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    InitSodium();
    // Every 4 characters decode to at most 3 bytes, and the extra 3 cover a length that is no
    // multiple of 4; 12 characters get a 12-byte buffer.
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
    // Lengths are compared first, as sodium_memcmp takes a single size for both buffers.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace hox
