/*
 * Turns each HTTP request into a routed request (its document path under "www", the file name and
 * the file type) and hands it to the first entry of a route table that matches it; a refused path
 * gets a 404. Handle and IsQuick route the same way, so a request is judged quick by the route
 * that will answer it. The table is rebuilt from the handler's members whenever metrics or alerts
 * are set. Any exception from a route's answer is caught and becomes an empty 500 and a log line.
 */
#include "webserver/request_handler.h"

#include <algorithm>
#include <exception>

#include "formats/text.h"
#include "os/stream.h"
#include "webserver/graph_requests.h"
#include "webserver/history_api.h"
#include "webserver/metrics.h"
#include "webserver/static_files.h"
#include "webserver/values_json.h"

namespace hox {

namespace {

// An extension, with its leading dot and in lower case, paired with the file type it selects;
// GetFileType compares it with the lowered input, so entries must stay lower case.
struct TFileTypeEntry {
    std::string_view Extension;
    TWebFileType Type;
};

// Scanned in order by GetFileType; an extension not listed gives wftUnknown, which the route table
// sends to AnswerUnknownFile.
constexpr TFileTypeEntry kFileTypes[] = {
    {".html", wftHtml},     {".htm", wftHtml},           {".css", wftCss},   {".php", wftPhp},
    {".js", wftJavaScript}, {".jscript", wftJavaScript}, {".png", wftPng},   {".bmp", wftBmp},
    {".jpg", wftJpeg},      {".jpeg", wftJpeg},          {".json", wftJson}, {".hox", wftHox},
};

// A failure must not read as success: whatever a branch had set is dropped for
// an empty 500.
void AnswerFailure(THttpResponseInfo& response) {
    response.ContentText.clear();
    response.ContentStream.reset();
    response.ContentFile.reset();
    response.ContentSource.reset();
    response.ContentType.clear();
    response.CharSet.clear();
    response.CustomHeaders.clear();
    // Everything is cleared first, so a stream, file or source that a branch set before it threw
    // is not sent with the 500, and CustomHeaders go too, so an ETag meant for a success is not
    // sent with it.
    response.SetResponseNo(500);
}

// A ".hox" document asked with Format=json wants the current values, any
// other a graph.
bool AsksForValues(const TRouteRequest& request) {
    // GetParamValue returns the last match, so "Format=json&Format=png" asks for a graph.
    return IsJsonFormat(GetParamValue(request.Http, "Format"));
}

// The first selector that is set decides alone: a route with Document never falls back to Path or
// FileTypes, so a request whose Document differs in any way is left to later routes.
bool Matches(const TRoute& route, const TRouteRequest& request) {
    if (!route.Document.empty()) {
        return request.Http.Document == route.Document;
    }
    if (!route.Path.empty()) {
        return request.Path == route.Path;
    }
    // Reached only when neither Document nor Path is set; an empty FileTypes list then matches
    // nothing.
    return std::find(route.FileTypes.begin(), route.FileTypes.end(), request.FileType) !=
           route.FileTypes.end();
}

// Always serves as IsQuick for answers that never wait; Never is used for the history route, which
// is never quick.
bool Always(const TRouteRequest&) {
    return true;
}

bool Never(const TRouteRequest&) {
    return false;
}

}  // namespace

// The extension is lowered once and compared exactly, so ".HTML" gives wftHtml, while "html"
// without its dot gives wftUnknown.
TWebFileType GetFileType(std::string_view extension) {
    std::string lower = LowerCase(extension);
    for (const TFileTypeEntry& entry : kFileTypes) {
        if (entry.Extension == lower) {
            return entry.Type;
        }
    }
    return wftUnknown;
}

// Every entry is checked and a later match overwrites an earlier one. An entry is split at its
// first "=", so "a=b=c" gives "b=c". Entries without "=" are skipped, and "Format=" gives the same
// empty value as an absent name.
std::string GetParamValue(const THttpRequestInfo& request, std::string_view name) {
    std::string value;
    for (const std::string& entry : request.Params) {
        size_t eq = entry.find('=');
        if (eq != std::string::npos && SameText(std::string_view(entry).substr(0, eq), name)) {
            value = entry.substr(eq + 1);
        }
    }
    return value;
}

bool IsJsonFormat(std::string_view value) {
    return LowerCase(value) == "json";
}

// Sets only the status and its text; the content fields are left as they were, so a caller may
// still set a body afterwards.
void AnswerNotFound(THttpResponseInfo& response) {
    response.SetResponseNo(404);
    response.ResponseText = "File not found";
}

// One leading slash is dropped, then an empty path or a lone "/" (from "//") becomes
// "/index.html", and any other path gets its "/" back: "/a/b.html" becomes "a/b.html" and then
// "/a/b.html" again, and "" becomes "/index.html".
std::optional<std::string> DocumentPathOf(std::string_view document) {
    if (!document.empty() && document.front() == '/') {
        document.remove_prefix(1);
    }
    std::string path(document);
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    if (path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    // Confined to "www": the path is appended to the www directory, so only a
    // ".." element can climb out of it; a backslash is refused too, being the
    // separator where the pages came from, and a NUL would cut the name short.
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Checks each element between slashes, starting after the leading one. Only an element that is
    // exactly ".." is refused: "/a/../b" fails, but "/a..b" and "/..." pass.
    for (size_t start = 1; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (std::string_view(path).substr(start, end - start) == "..") {
            return std::nullopt;
        }
        start = end + 1;
    }
    return path;
}

// Members are built in the order they are declared. FContext is built from FProgramDir, FBudget
// and FLog, so it must come after them. FRoutes comes last, because its answers use FContext,
// FPages and FValues. FMetrics and FAlerts still hold their defaults at this point, so the first
// table has neither optional route.
TRequestHandler::TRequestHandler(const TMonitorList& monitors, std::string programDir,
                                 std::string phpPath, const std::atomic<bool>& loggingRuns,
                                 TLogFunction log, uint64_t memoryBudget)
    : FProgramDir(std::move(programDir)),
      FLog(std::move(log)),
      FBudget(memoryBudget),
      FContext{monitors, FProgramDir, loggingRuns, FBudget, FLog},
      FPages(std::move(phpPath)),
      FRoutes(MakeRoutes()) {}

// The route table. A new kind of answer is one entry here and its branch in
// a file of its own; its IsQuick holds only for answers that never wait: no
// drawing, no child process, no day files, no share of the memory budget.
std::vector<TRoute> TRequestHandler::MakeRoutes() const {
    std::vector<TRoute> routes;
    // The optional routes match their document exactly and come before the file-type routes, which
    // could otherwise take the same request.
    if (FMetrics != nullptr) {
        routes.push_back({.Document = kMetricsPath,
                          .IsQuick = Always,
                          .Answer = [this](const TRouteRequest&, THttpResponseInfo& response) {
                              AnswerMetrics(*FMetrics, FContext.Monitors, response);
                          }});
    }
    if (FAlerts) {
        routes.push_back({.Document = kAlertsApiPath,
                          .IsQuick = Always,
                          .Answer = [this](const TRouteRequest&, THttpResponseInfo& response) {
                              AnswerAlerts(FAlerts, response);
                          }});
    }
    // Matched by the mapped path and not the raw Document, so "//x" and "/x" both reach the
    // history answer.
    routes.push_back({.Path = kHistoryApiPath,
                      .IsQuick = Never,
                      .Answer = [this](const TRouteRequest& request, THttpResponseInfo& response) {
                          AnswerHistory(FContext, request.Http, response);
                      }});
    routes.push_back(
        {.FileTypes = {wftHtml, wftCss, wftPhp, wftJavaScript},
         .IsQuick = [this](const TRouteRequest& request) { return FPages.IsQuick(request); },
         .Answer =
             [this](const TRouteRequest& request, THttpResponseInfo& response) {
                 FPages.Answer(FContext, request, response);
             }});
    routes.push_back({.FileTypes = {wftPng, wftBmp, wftJpeg},
                      .IsQuick = Always,
                      .Answer = [](const TRouteRequest& request, THttpResponseInfo& response) {
                          AnswerPictureFile(request.FileName, response);
                      }});
    routes.push_back({.FileTypes = {wftJson},
                      .IsQuick = Always,
                      .Answer = [this](const TRouteRequest& request, THttpResponseInfo& response) {
                          AnswerJsonFile(request.FileName, FContext.Monitors, response);
                      }});
    // Uses the same test as AnswerHoxDocument: values come from memory and are quick, while graphs
    // are not.
    routes.push_back({.FileTypes = {wftHox},
                      .IsQuick = AsksForValues,
                      .Answer = [this](const TRouteRequest& request, THttpResponseInfo& response) {
                          AnswerHoxDocument(request, response);
                      }});
    // With the entries above, this covers every TWebFileType value, so every routed request finds
    // a route; the null case in Handle comes only from a refused path.
    routes.push_back({.FileTypes = {wftUnknown},
                      .IsQuick = Always,
                      .Answer = [](const TRouteRequest& request, THttpResponseInfo& response) {
                          AnswerUnknownFile(request.FileName, response);
                      }});
    return routes;
}

// Rebuilding the table puts the metrics route ahead of the others. FRoutes is replaced without a
// lock, so this must run before requests arrive.
void TRequestHandler::SetMetrics(TServiceMetrics* metrics) {
    FMetrics = metrics;
    FRoutes = MakeRoutes();
}

// Rebuilt like SetMetrics; a source that tests false leaves the alerts route out.
void TRequestHandler::SetAlerts(TAlertsSource source) {
    FAlerts = std::move(source);
    FRoutes = MakeRoutes();
}

// FProgramDir is joined to "www" with no separator, so it must end in "/": "/opt/hox/" and
// "/a.css" give "/opt/hox/www/a.css".
std::optional<TRouteRequest> TRequestHandler::Routed(const THttpRequestInfo& request) const {
    std::optional<std::string> path = DocumentPathOf(request.Document);
    if (!path) {
        return std::nullopt;
    }
    const TWebFileType fileType = GetFileType(ExtractFileExt(*path));
    std::string fileName = FProgramDir + "www" + *path;
    return TRouteRequest{request, std::move(*path), std::move(fileName), fileType};
}

const TRoute* TRequestHandler::RouteOf(const TRouteRequest& request) const {
    for (const TRoute& route : FRoutes) {
        if (Matches(route, request)) {
            return &route;
        }
    }
    return nullptr;
}

void TRequestHandler::AnswerHoxDocument(const TRouteRequest& request,
                                        THttpResponseInfo& response) const {
    if (AsksForValues(request)) {
        FValues.Answer(request.Http, response);
        return;
    }
    AnswerGraph(FContext, request.Http, response);
    // Only a graph answered with 200 is counted; a refused graph is not, and one that throws skips
    // the count.
    if (FMetrics != nullptr && response.ResponseNo == 200) {
        FMetrics->CountGraph();
    }
}

// The exception text is kept, and the 500 is written after the try block, so AnswerFailure also
// clears what a route had filled in before it threw.
void TRequestHandler::Handle(const THttpRequestInfo& request, THttpResponseInfo& response) const {
    std::optional<std::string> failure;
    try {
        const std::optional<TRouteRequest> routed = Routed(request);
        const TRoute* route = routed ? RouteOf(*routed) : nullptr;
        if (route != nullptr) {
            route->Answer(*routed, response);
        } else {
            AnswerNotFound(response);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure) {
        AnswerFailure(response);
        FLog.Write("failed requests", "Error Parse Request: " + *failure);
    }
}

// A request with no route, including one refused by DocumentPathOf, counts as quick, because its
// 404 does not wait. Handle routes the request again and agrees with this only while the table
// stays unchanged.
bool TRequestHandler::IsQuick(const THttpRequestInfo& request) const {
    const std::optional<TRouteRequest> routed = Routed(request);
    const TRoute* route = routed ? RouteOf(*routed) : nullptr;
    return route == nullptr || route->IsQuick(*routed);
}

}  // namespace hox
