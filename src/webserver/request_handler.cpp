#include "webserver/request_handler.h"

#include <exception>

#include "monitor/monitor_list.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "webserver/graph_requests.h"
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

std::string ReadTextPage(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    if (file.Size() > kMaxTextPageBytes) {
        throw EInOutError("the page " + fileName + " is larger than " +
                          std::to_string(kMaxTextPageBytes) + " bytes");
    }
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
}

void AnswerNotFound(THttpResponseInfo& response) {
    response.SetResponseNo(404);
    response.ResponseText = "File not found";
}

// A failure must not read as success: whatever a branch had set is dropped for
// an empty 500 (the server closes the connection when part of the answer
// already went out).
void AnswerFailure(THttpResponseInfo& response) {
    response.ContentText.clear();
    response.ContentStream.reset();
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
                                 TLogFunction log)
    : FMonitors(monitors),
      FProgramDir(std::move(programDir)),
      FPhpPath(std::move(phpPath)),
      FLoggingRuns(loggingRuns),
      FLog(std::move(log)) {}

void TRequestHandler::Handle(THttpContext& context, const THttpRequestInfo& request,
                             THttpResponseInfo& response) const {
    std::optional<std::string> failure;
    try {
        std::optional<std::string> documentPath = DocumentPathOf(request.Document);
        if (!documentPath) {
            AnswerNotFound(response);
            return;
        }
        TWebFileType fileType = GetFileType(ExtractFileExt(*documentPath));
        bool jsonFormat = IsJsonFormat(GetParamValue(request, "Format"));
        std::string wwwDir = FProgramDir + "www";
        std::string fileName = wwwDir + *documentPath;

        if (fileType != wftHox && !FileExists(fileName)) {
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
                std::string text = NormalizeLineBreaks(DecodeTextFile(ReadTextPage(fileName)));
                if (text.find("#[") != std::string::npos) {
                    text = NormalizeLineBreaks(ExpandMonitorTags(std::move(text), FMonitors));
                }
                if (fileType == wftPhp && FileExists(FPhpPath)) {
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
                ServeFile(context, response, fileName);
                break;
            case wftJson:
                response.ContentType = "application/json";
                ServeFile(context, response, fileName);
                break;
            case wftHox:
                if (jsonFormat) {
                    AnswerValuesJson(request, response, FMonitors);
                } else {
                    AnswerGraph(*this, request, response);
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

void TRequestHandler::FlushLog() const {
    for (const std::string& line : FLogLimiter.TakeSummaries()) {
        FLog(line);
    }
}

}  // namespace hox
