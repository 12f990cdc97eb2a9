// The certificate authorities that TLS clients trust when they are given no
// CA file: the system's. Any thread; the context stays the caller's.
#pragma once

#include <string>

struct ssl_ctx_st;

namespace hox {

// Adds the system's certificate authorities to the context's store: OpenSSL's
// default directories on POSIX, the "ROOT" store on Windows, where OpenSSL
// does not look. Returns what went wrong, or an empty text.
std::string UseSystemCertificates(ssl_ctx_st* context);

// The directory of the system's CA certificates, for libraries that take a
// directory (libmosquitto); empty where the system keeps them in no files
// (Windows).
std::string SystemCertificateDirectory();

}  // namespace hox
