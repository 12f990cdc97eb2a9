// The web server's answers: TRequestHandler answers every HTTP request by its
// route table (request_handler.cpp), which names for each kind of request
// the branch that answers it (text_pages, static_files, values_json,
// graph_requests, history_api, metrics) and whether it is quick. Also the
// pieces the branches share: the file type of a document, parameter lookup,
// the format test, the mapping of a request's document to a path under "www"
// and the answer for a missing file, pure functions safe on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_server.h"
#include "webserver/alerts_api.h"
#include "webserver/answer_context.h"
#include "webserver/text_pages.h"
#include "webserver/values_json.h"

namespace hox {

class TMonitorList;
class TServiceMetrics;

enum TWebFileType : uint8_t {
    wftUnknown = 0,
    wftHtml = 1,
    wftCss = 2,
    wftPhp = 3,
    wftJavaScript = 4,
    wftPng = 5,
    wftBmp = 6,
    wftJpeg = 7,
    wftJson = 8,
    wftHox = 9,
};

// By the extension with its leading "." (".HTML"), ignoring case.
TWebFileType GetFileType(std::string_view extension);

// The value of the last "name=value" entry of the request's parameters whose
// name equals `name` ignoring case; empty when none does.
std::string GetParamValue(const THttpRequestInfo& request, std::string_view name);

// Whether a "Format" value asks for JSON ("json" in any letter case).
bool IsJsonFormat(std::string_view value);

// The document path under "www" for a request's Document: "/" and "//" give
// "/index.html", and the result always begins with "/". Nothing when the path
// could leave "www" (a ".." element, a backslash, a NUL byte): such a request
// is answered as a missing file.
std::optional<std::string> DocumentPathOf(std::string_view document);

// 404, "File not found".
void AnswerNotFound(THttpResponseInfo& response);

// A request as the route table sees it; lives for one call of the handler.
struct TRouteRequest {
    const THttpRequestInfo& Http;
    std::string Path;       // its document path (see DocumentPathOf)
    std::string FileName;   // the program directory's "www" + Path
    TWebFileType FileType;  // of Path
};

// An entry of the route table: the requests it answers, whether it answers
// them at once, and how.
struct TRoute {
    // The requests it answers, by the first of these that is set: Document,
    // the request's Document exactly as sent; Path, its document path; else
    // FileTypes, the file type of its document path.
    std::string_view Document = {};
    std::string_view Path = {};
    std::vector<TWebFileType> FileTypes = {};
    // Whether Answer is done at once, fit for an I/O thread: answers from
    // memory, small pages, files (the server sends their bytes). Drawing,
    // running PHP and reading day files or large pages are slow work.
    std::function<bool(const TRouteRequest&)> IsQuick = {};
    // Its failures propagate to the handler's failure path.
    std::function<void(const TRouteRequest&, THttpResponseInfo&)> Answer = {};
};

// Answers requests on the HTTP server's threads, any number at once. It reads
// but never changes the monitor list; the owner keeps the list, the flag and
// the log function alive, and unchanged but for the monitors' values, for as
// long as the handler may be called.
class TRequestHandler {
  public:
    using TLogFunction = TAnswerLog::TWrite;

    // programDir is the program directory with its trailing "/": pages come
    // from its "www", graphs from its day files. phpPath is the interpreter
    // of ".php" pages (the setting PathToPHP). Graphs are drawn only while
    // loggingRuns is set.
    // Pictures, large pages and PHP output together hold at most
    // memoryBudget bytes at once (see TakeMemory).
    TRequestHandler(const TMonitorList& monitors, std::string programDir, std::string phpPath,
                    const std::atomic<bool>& loggingRuns, TLogFunction log,
                    uint64_t memoryBudget = DefaultMemoryBudget());
    // The routes and the context refer to the handler's own members.
    TRequestHandler(const TRequestHandler&) = delete;
    TRequestHandler& operator=(const TRequestHandler&) = delete;

    // Every failure ends in an empty 500 and a log line.
    void Handle(const THttpRequestInfo& request, THttpResponseInfo& response) const;
    // Whether Handle answers the request at once (see TRoute::IsQuick).
    bool IsQuick(const THttpRequestInfo& request) const;

    // With metrics set, "/metrics" answers them and graphs are counted;
    // without, "/metrics" is a document like any other. Set before the
    // server starts; the owner keeps the metrics alive.
    void SetMetrics(TServiceMetrics* metrics);
    // With a source, "/api/alerts" answers its document; without, it is a
    // document like any other. Set before the server starts; the owner keeps
    // what the source reads alive.
    void SetAlerts(TAlertsSource source);

    // See TAnswerContext::TakeMemory. Any thread.
    bool TakeMemory(uint64_t bytes, THttpResponseInfo& response) const {
        return FContext.TakeMemory(bytes, response);
    }

    // Writes the counts of the log lines held back whose ten seconds are
    // over (with `all`, of every line held back, for a last word before the
    // owner ends); call it now and then (the owner's regular tick). Any
    // thread.
    void FlushLog(bool all = false) const { FLog.Flush(all); }

  private:
    // The route table; the first route that matches a request answers it.
    std::vector<TRoute> MakeRoutes() const;
    // Nothing for a document that would leave "www".
    std::optional<TRouteRequest> Routed(const THttpRequestInfo& request) const;
    const TRoute* RouteOf(const TRouteRequest& request) const;
    void AnswerHoxDocument(const TRouteRequest& request, THttpResponseInfo& response) const;

    const std::string FProgramDir;
    mutable TAnswerLog FLog;
    mutable TMemoryBudget FBudget;
    const TAnswerContext FContext;  // refers to the members above
    const TTextPages FPages;
    mutable TValueAnswers FValues{FContext.Monitors};
    TServiceMetrics* FMetrics = nullptr;
    TAlertsSource FAlerts;
    std::vector<TRoute> FRoutes;
};

}  // namespace hox
