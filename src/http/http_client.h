// The HTTP client: one GET of a path on host:port, or one POST to an http://
// or https:// URL, with time limits, returning the answer's body as the bytes
// that came, and a token that ends a request from another thread. Safe on any
// thread; calls share nothing but their token.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/errors.h"

namespace hox {

// A request failed: no connection, no answer in time, an answer with an error
// status, one too large, or a transfer that broke off.
class EHttpClientError : public EError {
  public:
    explicit EHttpClientError(const std::string& message, int status = 0, std::string answer = {})
        : EError(message), FStatus(status), FAnswer(std::move(answer)) {}
    // The answer's status when it was not 2xx; 0 when there was none.
    int StatusCode() const { return FStatus; }
    // The start of that answer's body (up to kAnswerKept bytes), undecoded:
    // the server's own words on what it refused.
    const std::string& Answer() const { return FAnswer; }
    static constexpr size_t kAnswerKept = 300;

  private:
    int FStatus;
    std::string FAnswer;
};

// A GET's time and size limits, and the name it gives the server.
struct THttpClientLimits {
    std::chrono::milliseconds ConnectTimeout{3000};
    // From the established connection until the answer's last byte.
    std::chrono::milliseconds AnswerTimeout{5000};
    size_t MaxBodyBytes = 16 << 20;
    // One line, sent as the User-Agent header.
    std::string UserAgent = "hoxmondata";
};

// Ends a GET from another thread at once, whatever step it is in; a GET
// started with a cancelled token fails before it connects. Once cancelled a
// token stays so. The owner keeps it alive while a GET uses it; any thread may
// call Cancel.
class THttpCancel {
  public:
    THttpCancel() = default;
    THttpCancel(const THttpCancel&) = delete;
    THttpCancel& operator=(const THttpCancel&) = delete;

    void Cancel();
    bool Cancelled() const;

  private:
    friend class THttpCancelLink;  // the running GET's side, in http_client.cpp
    mutable std::mutex FLock;
    bool FCancelled = false;       // guarded by FLock
    std::function<void()> FAbort;  // guarded by FLock; set while a GET runs
};

// GETs http://host:port/path and returns the body bytes of a 2xx answer,
// undecoded. host is an IPv4 or IPv6 address or a name; a name is looked up
// before the time limits start (and before a cancel can reach the GET).
// Throws EHttpClientError, also when cancel was used; its texts name the
// server as HostPortText (text.h) writes it.
std::string HttpGet(const std::string& host, uint16_t port, const std::string& path,
                    const THttpClientLimits& limits = {}, THttpCancel* cancel = nullptr);

// An http:// or https:// URL taken apart.
struct THttpUrl {
    bool Tls = false;
    std::string Host;  // a name or an address; an IPv6 address without brackets
    uint16_t Port = 80;
    std::string Target = "/";  // path and query, as the request line takes them
};

// Nothing for a text that is no such URL: another scheme, no host, a login
// ("user@"), a fragment, blanks or control characters.
std::optional<THttpUrl> ParseHttpUrl(std::string_view url);

// What a POST sends besides the URL.
struct THttpPost {
    std::string ContentType;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;  // name, value
    // For https: the CA certificates (PEM) the server's chain must lead to;
    // empty for the system's. The host name is always checked.
    std::string CaFile;
};

// POSTs to url and returns the body of a 2xx answer. Throws EHttpClientError
// as HttpGet does; its texts name the scheme, host and port only, never the
// path, query or headers, any of which may carry a token.
std::string HttpPost(const THttpUrl& url, const THttpPost& post,
                     const THttpClientLimits& limits = {}, THttpCancel* cancel = nullptr);

}  // namespace hox
