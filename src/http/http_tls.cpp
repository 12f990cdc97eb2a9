/*
 * Builds the OpenSSL server context from a PEM certificate chain and its key, and holds the one
 * that new connections take. MakeServerTlsContext reads both files, sets the protocol floor,
 * options, ciphers and groups, then loads the chain and the key and checks that they match,
 * turning each failure into an EHttpServerError that names the file. THttpTlsState builds a
 * context at construction and swaps in a fresh one on Reload under FMu. Current hands out a
 * shared_ptr, so a connection keeps the context it began with.
 */
#include "http/http_tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509err.h>

#include "http/http_server.h"
#include "os/stream.h"

namespace hox {

namespace {

namespace ssl = boost::asio::ssl;

// Mozilla's "intermediate" configuration (version 5.7) for TLS 1.2; TLS 1.3
// keeps OpenSSL's suites, which are the same three.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";
constexpr const char* kGroups = "X25519:prime256v1:secp384r1";

std::string ReadPem(const std::string& what, const std::string& path) {
    // An empty path is rejected before any read, so the message says which of the two files was
    // not given.
    if (path.empty()) {
        throw EHttpServerError("HTTPS needs both tls_cert and tls_key; the " + what +
                               " is not named");
    }
    try {
        return ReadFileBytes(path);
    } catch (const std::exception& e) {
        // The read error is wrapped so that the one line names the file as well as the cause.
        throw EHttpServerError("TLS " + what + " " + path + " cannot be read: " + e.what());
    }
}

// OpenSSL's own reason for the last failure, which names what it disliked.
std::string OpenSslReason() {
    const unsigned long code = ERR_get_error();
    // The rest of the queue is dropped too, so the next failure is not blamed on leftovers from
    // this one.
    ERR_clear_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    return reason != nullptr ? reason : "unknown error";
}

std::shared_ptr<ssl::context> MakeServerTlsContext(const std::string& certFile,
                                                   const std::string& keyFile) {
    const std::string cert = ReadPem("certificate", certFile);
    const std::string key = ReadPem("key", keyFile);
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX* native = context->native_handle();
    // Only a floor is set, so TLS 1.3 stays allowed.
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Lets OpenSSL free a connection's buffers while it is idle.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    // DHE suites take the RFC 7919 group that fits the certificate.
    SSL_CTX_set_dh_auto(native, 1);
    // Empties the error queue so that OpenSslReason reports the failure of the two calls below,
    // not an older one.
    ERR_clear_error();
    if (SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1 ||
        SSL_CTX_set1_groups_list(native, kGroups) != 1) {
        throw EHttpServerError("OpenSSL refuses the cipher list: " + OpenSslReason());
    }
    boost::system::error_code ec;
    context->use_certificate_chain(boost::asio::buffer(cert), ec);
    if (ec) {
        throw EHttpServerError("TLS certificate " + certFile +
                               " holds no PEM certificate chain: " + ec.message());
    }
    context->use_private_key(boost::asio::buffer(key), ssl::context::pem, ec);
    // A key that does not fit the chain is told apart by the OpenSSL reason code carried in ec, to
    // give a clearer message than ec.message().
    if (ec &&
        ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH) {
        throw EHttpServerError("TLS key " + keyFile + " does not belong to the certificate " +
                               certFile);
    }
    if (ec) {
        throw EHttpServerError("TLS key " + keyFile + " holds no PEM private key: " + ec.message());
    }
    // Catches a mismatch that use_private_key did not report.
    if (SSL_CTX_check_private_key(native) != 1) {
        throw EHttpServerError("TLS key " + keyFile + " does not belong to the certificate " +
                               certFile);
    }
    return context;
}

}  // namespace

THttpTlsState::THttpTlsState(std::string certFile, std::string keyFile)
    : FCertFile(std::move(certFile)),
      FKeyFile(std::move(keyFile)),
      FContext(MakeServerTlsContext(FCertFile, FKeyFile)) {}

std::shared_ptr<ssl::context> THttpTlsState::Current() const {
    std::lock_guard lock(FMu);
    return FContext;
}

void THttpTlsState::Reload() {
    // The new context is built outside the lock: if it throws, FContext is untouched, and Current
    // is not held up while the files are read.
    auto fresh = MakeServerTlsContext(FCertFile, FKeyFile);
    std::lock_guard lock(FMu);
    FContext = std::move(fresh);
}

}  // namespace hox
