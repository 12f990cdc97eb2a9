// The web server's answers: TRequestHandler answers every HTTP request from
// what answering needs (the monitor list, the www and PHP paths, whether the
// logging runs) and hands each kind of document to its branch (pages here,
// values_json, graph_requests, history_api). Also the pieces the branches share: the file
// type of a document, parameter lookup, the format test and the mapping of a
// request's document to a path under "www", pure functions safe on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_server.h"
#include "platform/log_limiter.h"
#include "platform/memory_budget.h"
#include "webserver/page_cache.h"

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

// Answers requests on the HTTP server's threads, any number at once. It reads
// but never changes the monitor list; the owner keeps the list, the flag and
// the log function alive, and unchanged but for the monitors' values, for as
// long as the handler may be called.
class TRequestHandler {
  public:
    // Receives a log line; must not throw.
    using TLogFunction = std::function<void(const std::string& text)>;

    // programDir is the program directory with its trailing "/": pages come
    // from its "www", graphs from its day files. phpPath is the interpreter
    // of ".php" pages (the setting PathToPHP). Graphs are drawn only while
    // loggingRuns is set.
    // Pictures, large pages and PHP output together hold at most
    // memoryBudget bytes at once (see TakeMemory).
    TRequestHandler(const TMonitorList& monitors, std::string programDir, std::string phpPath,
                    const std::atomic<bool>& loggingRuns, TLogFunction log,
                    uint64_t memoryBudget = DefaultMemoryBudget());

    // Every failure ends in an empty 500 and a log line.
    void Handle(const THttpRequestInfo& request, THttpResponseInfo& response) const;
    // Whether Handle answers the request at once: values and the monitor
    // list from memory, small pages, files (the server sends their bytes).
    // Graphs, PHP pages and large pages are slow work.
    bool IsQuick(const THttpRequestInfo& request) const;

    // With metrics set, "/metrics" answers them and graphs are counted;
    // without, "/metrics" is a document like any other. Set before the
    // server starts; the owner keeps the metrics alive.
    void SetMetrics(TServiceMetrics* metrics) { FMetrics = metrics; }

    const TMonitorList& Monitors() const { return FMonitors; }
    const std::string& ProgramDir() const { return FProgramDir; }
    bool LoggingRuns() const { return FLoggingRuns.load(); }
    // Writes a line of a kind (a plural phrase: "failed requests"), at most
    // one per kind in ten seconds: one client repeating a failing request
    // must not flood the log. Any thread.
    void Log(std::string_view kind, const std::string& text) const;
    // Takes `bytes` of the memory budget for the answer being built, kept in
    // response.Hold until it has gone out. When they are not free within a
    // short wait, answers 503 with Retry-After and returns false: the
    // request must then build nothing. Any thread.
    bool TakeMemory(uint64_t bytes, THttpResponseInfo& response) const;

    // Writes the counts of the lines held back whose ten seconds are over
    // (with `all`, of every line held back, for a last word before the owner
    // ends); call it now and then (the owner's regular tick). Any thread.
    void FlushLog(bool all = false) const;

  private:
    const TMonitorList& FMonitors;
    const std::string FProgramDir;
    const std::string FPhpPath;
    const std::atomic<bool>& FLoggingRuns;
    const TLogFunction FLog;
    mutable TLogLimiter FLogLimiter;
    mutable TMemoryBudget FBudget;
    mutable TPageCache FPages;
    TServiceMetrics* FMetrics = nullptr;
};

}  // namespace hox
