/*
 * Copies each certificate of the Windows "ROOT" store into the store of the OpenSSL context, as
 * OpenSSL does not read that store itself.
 */
#include "http/tls_roots.h"

#include <windows.h>

#include <wincrypt.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "os/win32_util.h"

namespace hox {

std::string UseSystemCertificates(SSL_CTX* context) {
    HCERTSTORE system = CertOpenSystemStoreW(0, L"ROOT");
    if (system == nullptr) {
        return "the Windows certificate store cannot be opened: " + win32::LastErrorText();
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    const CERT_CONTEXT* cert = nullptr;
    // Passing the previous context lets the enumeration free it, so the loop holds one certificate
    // at a time.
    while ((cert = CertEnumCertificatesInStore(system, cert)) != nullptr) {
        const unsigned char* der = cert->pbCertEncoded;
        // d2i_X509 advances the pointer it is given, hence the copy der rather than the
        // certificate's own field.
        X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        // A certificate OpenSSL cannot read is no authority for it either.
        if (x509 != nullptr) {
            added += X509_STORE_add_cert(store, x509) == 1 ? 1 : 0;
            // The store keeps its own reference to an added certificate, so this one is freed
            // either way.
            X509_free(x509);
        }
    }
    CertCloseStore(system, 0);
    // Only a store that yields no usable certificate counts as a failure; some unreadable ones
    // among many do not.
    return added > 0 ? "" : "the Windows certificate store holds no root certificates";
}

std::string SystemCertificateDirectory() {
    return "";
}

}  // namespace hox
