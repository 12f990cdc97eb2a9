#include "webserver/request_handler.h"

#include <cstdint>
#include <exception>

#include "monitor/monitor_list.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "webserver/graph_requests.h"
#include "webserver/history_api.h"
#include "webserver/metrics.h"
#include "webserver/page_templates.h"
#include "webserver/php_pages.h"
#include "webserver/values_json.h"

namespace hox {

namespace {

struct TFileTypeEntry {
    std::string_view Extension;
    TWebFileType Type;
};

constexpr TFileTypeEntry kFileTypes[] = {
    {".html", wftHtml},     {".htm", wftHtml},           {".css", wftCss},   {".php", wftPhp},
    {".js", wftJavaScript}, {".jscript", wftJavaScript}, {".png", wftPng},   {".bmp", wftBmp},
    {".jpg", wftJpeg},      {".jpeg", wftJpeg},          {".json", wftJson}, {".hox", wftHox},
};

// Pages are small; a file beyond this is refused rather than read into memory
// on every request.
constexpr int64_t kMaxTextPageBytes = 16 * 1024 * 1024;
// A page up to this size is read and filled in a few microseconds, and kept
// as read; the pages kept hold at most kPageCacheBytes.
constexpr int64_t kQuickPageBytes = 64 * 1024;
constexpr size_t kPageCacheBytes = 4 * 1024 * 1024;

// A request waits this long for its share of the memory budget: long enough
// for a picture being drawn to go out, short enough not to leave a client
// hanging. The client is told to come back a little later.
constexpr std::chrono::milliseconds kMemoryWait{2000};
constexpr const char* kRetryAfterSeconds = "5";

// Text pages below this size are not worth the budget's bookkeeping. It stays
// above kQuickPageBytes: a page that takes a share may wait for it, which
// must happen on a worker, never on an I/O thread.
constexpr int64_t kBudgetedTextPageBytes = 1024 * 1024;
static_assert(kBudgetedTextPageBytes > kQuickPageBytes);

// What answering a text page of `size` bytes holds at once: the bytes read,
// decoded, with placeholders filled in, and encoded for sending.
uint64_t TextPageMemory(int64_t size) {
    return size < kBudgetedTextPageBytes ? 0 : 4 * static_cast<uint64_t>(size);
}

// What a PHP page may hold beyond its text: the interpreter's output at its
// limit, and that output decoded.
uint64_t PhpPageMemory() {
    return 2 * static_cast<uint64_t>(TCommandLimits{}.MaxOutputBytes);
}

void RefuseLargePage(const std::string& fileName, int64_t size) {
    if (size > kMaxTextPageBytes) {
        throw EInOutError("the page " + fileName + " is larger than " +
                          std::to_string(kMaxTextPageBytes) + " bytes");
    }
}

// The page's bytes; refuses a file that has grown too large since it was
// looked at.
std::string ReadTextPage(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    RefuseLargePage(fileName, file.Size());
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

void AnswerNotFound(THttpResponseInfo& response) {
    response.SetResponseNo(404);
    response.ResponseText = "File not found";
}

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
    response.SetResponseNo(500);
}

}  // namespace

TWebFileType GetFileType(std::string_view extension) {
    std::string lower = LowerCase(extension);
    for (const TFileTypeEntry& entry : kFileTypes) {
        if (entry.Extension == lower) {
            return entry.Type;
        }
    }
    return wftUnknown;
}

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

TRequestHandler::TRequestHandler(const TMonitorList& monitors, std::string programDir,
                                 std::string phpPath, const std::atomic<bool>& loggingRuns,
                                 TLogFunction log, uint64_t memoryBudget)
    : FMonitors(monitors),
      FProgramDir(std::move(programDir)),
      FPhpPath(std::move(phpPath)),
      FLoggingRuns(loggingRuns),
      FLog(std::move(log)),
      FBudget(memoryBudget),
      FPages(kQuickPageBytes, kPageCacheBytes) {}

void TRequestHandler::Handle(const THttpRequestInfo& request, THttpResponseInfo& response) const {
    std::optional<std::string> failure;
    try {
        if (FMetrics != nullptr && request.Document == "/metrics") {
            AnswerMetrics(*FMetrics, FMonitors, response);
            return;
        }
        std::optional<std::string> documentPath = DocumentPathOf(request.Document);
        if (!documentPath) {
            AnswerNotFound(response);
            return;
        }
        if (*documentPath == kHistoryApiPath) {
            AnswerHistory(*this, request, response);
            return;
        }
        TWebFileType fileType = GetFileType(ExtractFileExt(*documentPath));
        bool jsonFormat = IsJsonFormat(GetParamValue(request, "Format"));
        std::string wwwDir = FProgramDir + "www";
        std::string fileName = wwwDir + *documentPath;

        const bool textPage = fileType == wftHtml || fileType == wftCss || fileType == wftPhp ||
                              fileType == wftJavaScript;
        std::optional<TFileStamp> stamp;
        std::shared_ptr<const std::string> page;
        if (textPage) {
            if (std::optional<TPageCache::TLook> look = FPages.Look(fileName)) {
                stamp = look->Stamp;
                page = std::move(look->Text);
            }
        } else if (fileType != wftHox) {
            stamp = FileStampOf(fileName);
        }
        if (fileType != wftHox && !stamp) {
            if (fileType == wftJson) {
                AnswerMonitorListJson(response, FMonitors);
            } else {
                AnswerNotFound(response);
            }
            return;
        }
        switch (fileType) {
            case wftUnknown:
                AnswerNotFound(response);
                response.ContentText = "Unknown Filetype";
                break;
            case wftHtml:
            case wftCss:
            case wftPhp:
            case wftJavaScript: {
                const bool php = fileType == wftPhp && FileExists(FPhpPath);
                RefuseLargePage(fileName, stamp->Size);
                const uint64_t memory = TextPageMemory(stamp->Size) + (php ? PhpPageMemory() : 0);
                if (memory > 0 && !TakeMemory(memory, response)) {
                    break;
                }
                if (!page) {
                    page = std::make_shared<const std::string>(
                        NormalizeLineBreaks(DecodeTextFile(ReadTextPage(fileName))));
                    FPages.Keep(fileName, *stamp, page);
                }
                std::string text = *page;
                if (text.find("#[") != std::string::npos) {
                    text = NormalizeLineBreaks(ExpandMonitorTags(std::move(text), FMonitors));
                }
                if (php) {
                    // An interpreter stopped at a limit still gives a page;
                    // only the log tells why it is cut short.
                    auto log = [this](const std::string& line) {
                        Log("PHP pages cut short", line);
                    };
                    if (std::optional<std::string> output =
                            RunPhpPage(FPhpPath, wwwDir, *documentPath, {}, log)) {
                        text = std::move(*output);
                    }
                }
                response.ContentText = std::move(text);
                response.CharSet = "UTF-8";
                response.ContentType = MimeTypeForFile(fileName);
                response.SetResponseNo(200);
                break;
            }
            case wftPng:
            case wftBmp:
            case wftJpeg:
                ServeFile(response, fileName);
                break;
            case wftJson:
                response.ContentType = "application/json";
                ServeFile(response, fileName);
                break;
            case wftHox:
                if (jsonFormat) {
                    AnswerValuesJson(request, response, FMonitors);
                } else {
                    AnswerGraph(*this, request, response);
                    if (FMetrics != nullptr && response.ResponseNo == 200) {
                        FMetrics->CountGraph();
                    }
                }
                break;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    if (failure) {
        AnswerFailure(response);
        Log("failed requests", "Error Parse Request: " + *failure);
    }
}

void TRequestHandler::Log(std::string_view kind, const std::string& text) const {
    for (const std::string& line : FLogLimiter.Admit(kind, text)) {
        FLog(line);
    }
}

bool TRequestHandler::TakeMemory(uint64_t bytes, THttpResponseInfo& response) const {
    if (std::unique_ptr<TMemoryBudget::TShare> share = FBudget.Take(bytes, kMemoryWait)) {
        response.Hold = std::move(share);
        return true;
    }
    response.SetResponseNo(503);
    response.AddHeader("Retry-After", kRetryAfterSeconds);
    response.ContentText = "Busy: please try again in a few seconds";
    Log("requests refused for memory",
        "Busy: " + std::to_string(bytes >> 20) + " MiB for an answer did not come free within " +
            std::to_string(kMemoryWait.count() / 1000) + " s; answered 503");
    return false;
}

void TRequestHandler::FlushLog(bool all) const {
    for (const std::string& line : FLogLimiter.TakeSummaries(TLogLimiter::TClock::now(), all)) {
        FLog(line);
    }
}

bool TRequestHandler::IsQuick(const THttpRequestInfo& request) const {
    std::optional<std::string> documentPath = DocumentPathOf(request.Document);
    if (!documentPath) {
        return true;
    }
    if (*documentPath == kHistoryApiPath) {
        return false;  // reads day files
    }
    switch (GetFileType(ExtractFileExt(*documentPath))) {
        case wftHox:
            return IsJsonFormat(GetParamValue(request, "Format"));
        case wftPhp:
            return false;
        case wftHtml:
        case wftCss:
        case wftJavaScript: {
            // A page in the cache was small when it was read; asking the
            // cache spares the I/O thread a look at the file, which the
            // handler takes anyway. A page that has grown since is read once
            // on the I/O thread, and then no longer kept.
            const std::string fileName = FProgramDir + "www" + *documentPath;
            if (FPages.Holds(fileName)) {
                return true;
            }
            const std::optional<TFileStamp> stamp = FileStampOf(fileName);
            return !stamp || stamp->Size <= kQuickPageBytes;
        }
        default:
            return true;
    }
}

}  // namespace hox
