/*
 * Points the OpenSSL context at its default CA locations; on failure it reports the first queued
 * OpenSSL error, cut to 255 characters.
 */
#include "http/tls_roots.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace hox {

std::string UseSystemCertificates(SSL_CTX* context) {
    if (SSL_CTX_set_default_verify_paths(context) == 1) {
        return "";
    }
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

std::string SystemCertificateDirectory() {
    return "/etc/ssl/certs";
}

}  // namespace hox
