// The HTTP server's TLS set-up: an OpenSSL context from a PEM certificate
// chain and its key, restricted to TLS 1.2 and 1.3 with Mozilla's
// "intermediate" ciphers. Internal to the server; only builds with OpenSSL
// have it (HOX_TLS). The context is shared by the connections that use it and
// lives as long as the last of them.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ssl/context.hpp>

namespace hox {

// The context new connections take; any thread.
class THttpTlsState {
  public:
    // Reads both files; throws EHttpServerError with one line that names the
    // file and what is wrong with it.
    THttpTlsState(std::string certFile, std::string keyFile);

    std::shared_ptr<boost::asio::ssl::context> Current() const;
    // Reads both files afresh for the connections to come; the open ones keep
    // theirs. Throws as the constructor does, and the old context stays.
    void Reload();

  private:
    const std::string FCertFile;
    const std::string FKeyFile;
    mutable std::mutex FMu;
    std::shared_ptr<boost::asio::ssl::context> FContext;  // guarded by FMu
};

}  // namespace hox
