// Text pages: ".html", ".css", ".js" and ".php" documents under "www", read
// (through the page cache), their placeholders filled with the monitors'
// values, ".php" pages run by the configured interpreter. Any thread, any
// number of requests at once.
#pragma once

#include <string>

#include "http/http_protocol.h"
#include "webserver/page_cache.h"

namespace hox {

struct TAnswerContext;
struct TRouteRequest;

class TTextPages {
  public:
    // phpPath is the interpreter of ".php" pages (the setting PathToPHP);
    // without it they are sent as they are.
    explicit TTextPages(std::string phpPath);

    // Whether Answer is done at once: a small page, or one that is missing.
    bool IsQuick(const TRouteRequest& request) const;
    // 404 for a missing page; errors of reading propagate.
    void Answer(const TAnswerContext& context, const TRouteRequest& request,
                THttpResponseInfo& response) const;

  private:
    const std::string FPhpPath;
    mutable TPageCache FCache;
};

}  // namespace hox
