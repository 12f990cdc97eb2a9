/*
 * Answers HTTP GET requests. HttpCommandGet confines the path with DocumentPathOf, picks a branch
 * from the extension, and reads the Format parameter. Text pages are read, decoded,
 * line-normalised and have their monitor placeholders filled, and a PHP page may be replaced by
 * its interpreter's output. Images and JSON files are served as files, and .hox documents are
 * answered from the monitor list. Any exception becomes an empty 500 plus a log line.
 */
#include "webserver/request_dispatch.h"

#include <exception>

#include "config/settings.h"
#include "monitor/monitor_list.h"
#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "webserver/graph_requests.h"
#include "webserver/page_templates.h"
#include "webserver/php_pages.h"
#include "webserver/webserver_thread.h"
#include "webserver/values_json.h"

namespace hox {

namespace {

struct FileTypeEntry {
    std::string_view Extension;
    TWebFileType Type;
};

// Each entry is compared whole against the lower-cased extension including its dot, so ".HTM"
// matches but ".shtml" does not.
constexpr FileTypeEntry kFileTypes[] = {
    {".html", wftHtml},     {".htm", wftHtml},           {".css", wftCss},   {".php", wftPhp},
    {".js", wftJavaScript}, {".jscript", wftJavaScript}, {".png", wftPng},   {".bmp", wftBmp},
    {".jpg", wftJpeg},      {".jpeg", wftJpeg},          {".json", wftJson}, {".hox", wftHox},
};

// Unpaired surrogates and an odd last byte become U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    constexpr char32_t kReplacement = 0xFFFD;
    auto unit = [&](size_t i) -> char32_t {
        auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        return static_cast<char32_t>(hi << 8 | lo);
    };
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        // A high surrogate with a complete second unit after it is combined when that unit is a
        // low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and both units
        // are consumed.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Any surrogate still here had no partner, so it becomes U+FFFD rather than an invalid
        // UTF-8 sequence.
        AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? kReplacement : c);
    }
    if (i < bytes.size()) {
        AppendUtf8(out, kReplacement);
    }
    return out;
}

// Pages are small; a file beyond this is refused rather than read into memory
// on every request.
constexpr int64_t kMaxTextPageBytes = 16 * 1024 * 1024;

std::string ReadTextPage(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    // Checked before the buffer is allocated; the exception is caught by HttpCommandGet, which
    // answers 500.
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

// Case-insensitive lookup in kFileTypes; an empty or unlisted extension gives wftUnknown.
TWebFileType GetFileType(std::string_view extension) {
    std::string lower = LowerCase(extension);
    for (const FileTypeEntry& entry : kFileTypes) {
        if (entry.Extension == lower) {
            return entry.Type;
        }
    }
    return wftUnknown;
}

std::string ExtractFileExt(std::string_view path) {
    size_t element = path.find_last_of('/');
    // Only a dot in the last path element counts: "/a.b/c" gives "", "/x.tar.gz" gives ".gz", and
    // "/.cfg" gives ".cfg".
    size_t dot = path.find_last_of('.');
    if (dot == std::string_view::npos || (element != std::string_view::npos && dot < element)) {
        return {};
    }
    return std::string(path.substr(dot));
}

std::string GetParamValue(const THttpRequestInfo& request, std::string_view name) {
    std::string value;
    // Every entry is scanned and the last matching name wins, compared case-insensitively:
    // "format=xml" then "Format=json" give "json". A missing name, or entries without "=", leave
    // the result empty.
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
    // One leading slash is removed and added back below, so "x" and "/x" both become "/x", and ""
    // or "//" become "/index.html".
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
    // Each element between slashes, the last one included, is compared whole, so "/a/../b" is
    // refused while "/a/..b" passes.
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

std::string DecodeTextFile(std::string_view bytes) {
    // Byte-order marks are tested UTF-8 first, then UTF-16 little endian, then big endian. A mark
    // is dropped from the result, and text without one goes to AnsiToUtf8.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    if (bytes.starts_with("\xFF\xFE")) {
        return Utf16ToUtf8(bytes.substr(2), false);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return Utf16ToUtf8(bytes.substr(2), true);
    }
    return AnsiToUtf8(bytes);
}

std::vector<std::string_view> SplitAtDash(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Splits at every dash and keeps empty parts, always giving at least one: "1-2" gives
    // {"1","2"}, "-5" gives {"","5"}, and "" gives {""}.
    for (size_t dash = text.find('-'); dash != std::string_view::npos;
         dash = text.find('-', start)) {
        parts.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::string NormalizeLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // CR LF, a lone CR and a lone LF each become one CR LF, so "a\rb" becomes "a\r\nb\r\n". LF
        // followed by CR counts as two breaks.
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    // A non-empty text always ends with CR LF, an empty one stays empty, and text that is already
    // normalised comes back unchanged.
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') {
        out += "\r\n";
    }
    return out;
}

void THOXDataWebserver::HttpCommandGet(THttpContext& AContext, const THttpRequestInfo& ARequestInfo,
                                       THttpResponseInfo& AResponseInfo) {
    std::optional<std::string> failure;
    try {
        std::optional<std::string> documentPath = DocumentPathOf(ARequestInfo.Document);
        if (!documentPath) {
            AnswerNotFound(AResponseInfo);
            return;
        }
        TWebFileType fileType = GetFileType(ExtractFileExt(*documentPath));
        bool jsonFormat = IsJsonFormat(GetParamValue(ARequestInfo, "Format"));
        std::string wwwDir = FPath + "www";
        std::string fileName = wwwDir + *documentPath;

        // A .hox document is answered without a file, and a missing .json file is answered with
        // the monitor list as JSON rather than 404.
        if (fileType != wftHox && !FileExists(fileName)) {
            if (fileType == wftJson) {
                AnswerMonitorListJson(AResponseInfo, *FMonitorList);
            } else {
                AnswerNotFound(AResponseInfo);
            }
            return;
        }
        switch (fileType) {
            case wftUnknown:
                AnswerNotFound(AResponseInfo);
                AResponseInfo.ContentText = "Unknown Filetype";
                break;
            case wftHtml:
            case wftCss:
            case wftPhp:
            case wftJavaScript: {
                std::string text = NormalizeLineBreaks(DecodeTextFile(ReadTextPage(fileName)));
                if (text.find("#[") != std::string::npos) {
                    // Normalised again so that any line breaks a rendered value brings in also
                    // become CR LF.
                    text = NormalizeLineBreaks(ExpandMonitorTags(std::move(text), *FMonitorList));
                }
                // A PHP page is first handled like any text page. When the interpreter exists and
                // starts, its output replaces that text; otherwise the page source with its
                // placeholders filled is sent.
                if (fileType == wftPhp && FileExists(FSettings->PathToPHP())) {
                    // An interpreter stopped at a limit still gives a page;
                    // only the log tells why it is cut short.
                    auto log = [this](const std::string& line) { TryWebLog(line); };
                    if (std::optional<std::string> output =
                            RunPhpPage(FSettings->PathToPHP(), wwwDir, *documentPath, {}, log)) {
                        text = std::move(*output);
                    }
                }
                AResponseInfo.ContentText = std::move(text);
                AResponseInfo.CharSet = "UTF-8";
                AResponseInfo.ContentType = MimeTypeForFile(fileName);
                AResponseInfo.SetResponseNo(200);
                break;
            }
            case wftPng:
            case wftBmp:
            case wftJpeg:
                ServeFile(AContext, AResponseInfo, fileName);
                break;
            case wftJson:
                AResponseInfo.ContentType = "application/json";
                ServeFile(AContext, AResponseInfo, fileName);
                break;
            case wftHox:
                // Format=json, in any case, answers the values as JSON; any other Format, or none,
                // gives a graph.
                if (jsonFormat) {
                    AnswerValuesJson(ARequestInfo, AResponseInfo, *FMonitorList);
                } else {
                    AnswerGraph(*this, ARequestInfo, AResponseInfo);
                }
                break;
        }
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    // Failures are handled after the try, so an exception from any branch ends in the same empty
    // 500 and log line.
    if (failure) {
        AnswerFailure(AResponseInfo);
        TryWebLog("Error Parse Request: " + *failure);
    }
}

}  // namespace hox
