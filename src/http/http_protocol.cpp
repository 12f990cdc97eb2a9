// The protocol's tables and texts; the server that uses them is in
// http_server.cpp.
#include "http/http_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "formats/text.h"
#include "os/errors.h"
#include "os/file.h"

namespace hox {

namespace {

// Formats the current UTC time as an HTTP date of the form "Day, DD Mon YYYY HH:MM:SS GMT". Each
// thread keeps its own buffer, so the returned view stays valid until that thread calls again in a
// later second. Callers must copy it before then, as BuildResponseHead does.
std::string_view HttpDate() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The text is rebuilt only when the second changes, so many answers in one second share a
    // single gmtime_r and snprintf. The -1 start value forces a build on a thread's first call.
    thread_local time_t cachedSecond = -1;
    thread_local char text[40];
    thread_local int length = 0;
    time_t now = time(nullptr);
    if (now != cachedSecond) {
        struct tm t;
        gmtime_r(&now, &t);
        length =
            snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[t.tm_wday],
                     t.tm_mday, kMonths[t.tm_mon], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
        cachedSecond = now;
    }
    return {text, static_cast<size_t>(length)};
}

// Header texts come from the handler; a line break in one would let it forge
// further headers or a second answer.
void AppendHeaderText(std::string& out, std::string_view text) {
    // CR, LF and NUL are dropped outright, not replaced, so "a\r\nX: b" becomes "aX: b". All other
    // bytes, including tabs and non-ASCII ones, pass through unchanged.
    auto bad = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    for (auto p = text.begin(); p != text.end();) {
        const auto run = std::find_if(p, text.end(), bad);
        out.append(p, run);
        // This step skips the single bad character that ended the run. It stops at end() so the
        // iterator is never moved past the end of the text.
        p = run == text.end() ? run : run + 1;
    }
}

// Writes n in decimal with no locale effects. 24 bytes is more than the 20 digits of the largest
// uint64_t.
void AppendNumber(std::string& out, uint64_t n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

using TMimeMap = std::unordered_map<std::string, std::string>;

// If the file is absent or unreadable, the stream fails at once and the map comes back empty. On
// each line the first field is the type and the later fields are its extensions, so a line with a
// type alone adds nothing.
TMimeMap LoadSystemMimeTypes() {
    TMimeMap types;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
        // Anything after a '#' is cut off, so a line that is only a comment leaves no fields to
        // read.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string type;
        std::string extension;
        fields >> type;
        while (fields >> extension) {
            types.emplace(LowerCase(extension), type);  // the first entry for an extension counts
        }
    }
    return types;
}

// Code pages in which ContentText is sent as one byte per character.
bool IsAnsiCharSet(std::string_view charSet) {
    return SameText(charSet, "windows-1252") || SameText(charSet, "iso-8859-1") ||
           SameText(charSet, "cp1252");
}

bool IsFormContentType(std::string_view type) {
    // Parameters after ';' and trailing blanks are dropped before the case-insensitive compare.
    // "Application/X-WWW-Form-Urlencoded ; charset=UTF-8" matches, but a leading blank would not.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
        type.remove_suffix(1);
    }
    return SameText(type, "application/x-www-form-urlencoded");
}

// Splits on '&' and decodes each entry with "+" as a blank. Empty entries are skipped, so
// "a=1&&b=2&" adds only "a=1" and "b=2". Entries are appended after whatever params already holds.
void AddFormParams(std::string_view text, std::vector<std::string>& params) {
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view entry = text.substr(0, amp);
        if (!entry.empty()) {
            params.push_back(UrlDecode(entry, true));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        text.remove_prefix(amp + 1);
    }
}

}  // namespace

std::string UrlDecode(std::string_view text, bool plusAsBlank) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A '%' is decoded only when two hex digits follow it. "%2F" becomes '/', while "%G1" and
        // a lone "%" are copied as they stand. "%00" yields a NUL byte, which ParseRequestTarget
        // then checks for.
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusAsBlank) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string_view HttpStatusText(int no) {
    switch (no) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 426:
            return "Upgrade Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        // Numbers with no entry give an empty text. SetResponseNo then leaves ResponseText empty,
        // and the status line ends with the blank after the number.
        default:
            return {};
    }
}

std::string MimeTypeForFile(std::string_view fileName) {
    static constexpr std::pair<std::string_view, std::string_view> kBuiltIn[] = {
        {"html", "text/html"},     {"htm", "text/html"},   {"css", "text/css"},
        {"js", "text/javascript"}, {"png", "image/x-png"}, {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},    {"bmp", "image/bmp"},
    };
    // When there is no slash or backslash, find_last_of gives npos, and npos + 1 wraps to 0, so
    // the whole name is kept.
    std::string_view name = fileName.substr(fileName.find_last_of("/\\") + 1);
    size_t dot = name.rfind('.');
    // A name with no dot, or one that ends in a dot such as "notes.", gets the generic type.
    // ".profile" has its dot at 0 and so looks up "profile".
    if (dot == std::string_view::npos || dot + 1 == name.size()) {
        return "application/octet-stream";
    }
    std::string extension = LowerCase(name.substr(dot + 1));
    for (const auto& [ext, type] : kBuiltIn) {
        if (extension == ext) {
            return std::string(type);
        }
    }
    // The system table is read on first need only, and the language makes that one-time
    // initialisation thread-safe. Built-in entries are checked first, so "png" never reaches the
    // system file.
    static const TMimeMap systemTypes = LoadSystemMimeTypes();
    auto it = systemTypes.find(extension);
    return it != systemTypes.end() ? it->second : "application/octet-stream";
}

bool StatusHasBody(int no) {
    // Everything below 200 has no body, along with 204 and 304. BuildResponseHead and ResponseBody
    // both rely on this to omit the length header and the body.
    return no >= 200 && no != 204 && no != 304;
}

// False comes back only when FileExists fails. An unopenable file throws from the THttpFileBody
// constructor inside TryServeFile instead.
int64_t ServeFile(THttpResponseInfo& response, const std::string& path) {
    if (!TryServeFile(response, path)) {
        throw EInOutError("\"" + path + "\" is not a regular file");
    }
    return response.ContentFile->Size;
}

bool TryServeFile(THttpResponseInfo& response, const std::string& path) {
    if (!FileExists(path)) {
        return false;
    }
    // Opening the file here makes its size known now, and any open failure surfaces in the handler
    // and not while sending.
    response.ContentFile = std::make_unique<THttpFileBody>(path);
    if (response.ContentType.empty()) {
        response.ContentType = MimeTypeForFile(path);
    }
    // The header is appended on every call, so serving twice into one response repeats it. Quotes
    // and other characters in the name are not escaped.
    response.AddHeader("Content-Disposition",
                       "attachment; filename=\"" + ExtractFileName(path) + "\";");
    return true;
}

void THttpResponseInfo::SetResponseNo(int no) {
    ResponseNo = no;
    ResponseText = HttpStatusText(no);
}

void THttpResponseInfo::AddHeader(std::string name, std::string value) {
    CustomHeaders.emplace_back(std::move(name), std::move(value));
}

namespace {

void AppendHeader(std::string& head, std::string_view name, std::string_view value) {
    AppendHeaderText(head, name);
    head += ": ";
    AppendHeaderText(head, value);
    head += "\r\n";
}

}  // namespace

// The lines are formatted once here with the same filtering as the handler's headers. Answers
// whose handler overrides none of these names can then append Lines() whole.
THttpServerHeaders::THttpServerHeaders(std::vector<std::pair<std::string, std::string>> headers)
    : FList(std::move(headers)) {
    for (const auto& [name, value] : FList) {
        AppendHeader(FLines, name, value);
    }
}

std::string BuildResponseHead(const THttpResponseInfo& response, uint64_t contentLength,
                              bool keepAlive, bool http10) {
    return BuildResponseHead(response, contentLength, keepAlive, http10, THttpServerHeaders());
}

// The head is laid out in a fixed order: status line, Date, Content-Type, the handler's headers,
// the server's headers, then body framing, Connection and the blank line. The status line says
// HTTP/1.1 even when http10 is set.
std::string BuildResponseHead(const THttpResponseInfo& response, uint64_t contentLength,
                              bool keepAlive, bool http10,
                              const THttpServerHeaders& serverHeaders) {
    const auto& own = response.CustomHeaders;
    std::string head;
    head.reserve(256 + serverHeaders.Lines().size());
    head += "HTTP/1.1 ";
    AppendNumber(head, static_cast<uint64_t>(response.ResponseNo));
    head += ' ';
    AppendHeaderText(head, response.ResponseText);
    head += "\r\nDate: ";
    head += HttpDate();
    head += "\r\n";
    // kUnknownContentLength counts as above zero, so a streamed body without a type still gets
    // "text/html". A zero-length answer with no type gets no Content-Type at all.
    if (!response.ContentType.empty() || contentLength > 0) {
        head += "Content-Type: ";
        AppendHeaderText(head, response.ContentType.empty()
                                   ? std::string_view("text/html")
                                   : std::string_view(response.ContentType));
        if (!response.CharSet.empty()) {
            head += "; charset=";
            AppendHeaderText(head, response.CharSet);
        }
        head += "\r\n";
    }
    const auto& list = serverHeaders.List();
    // Names compared without regard to case; a structured binding cannot be
    // captured by clang 14, hence the plain loops.
    auto named = [](const auto& headers, const std::string& name) {
        return std::any_of(headers.begin(), headers.end(),
                           [&name](const auto& header) { return SameText(header.first, name); });
    };
    // The costly per-name filtering runs only when a handler header shares a name with a server
    // header. A handler's "referrer-policy", for example, matches "Referrer-Policy" regardless of
    // case and suppresses only that one.
    bool overridden = false;
    for (const auto& header : own) {
        AppendHeader(head, header.first, header.second);
        overridden = overridden || named(list, header.first);
    }
    if (!overridden) {
        head += serverHeaders.Lines();
    } else {
        for (const auto& header : list) {
            if (!named(own, header.first)) {
                AppendHeader(head, header.first, header.second);
            }
        }
    }
    if (StatusHasBody(response.ResponseNo)) {
        // When the length is unknown and the client is HTTP/1.0, neither header is sent, and the
        // body ends when the connection closes.
        if (contentLength != kUnknownContentLength) {
            head += "Content-Length: ";
            AppendNumber(head, contentLength);
            head += "\r\n";
        } else if (!http10) {
            head += "Transfer-Encoding: chunked\r\n";
        }
    }
    // HTTP/1.1 connections persist by default and so need no header to stay open. HTTP/1.0 needs
    // an explicit keep-alive.
    if (!keepAlive) {
        head += "Connection: close\r\n";
    } else if (http10) {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    return head;
}

bool ParseRequestTarget(std::string_view target, std::string_view contentType,
                        std::string_view body, THttpRequestInfo& info) {
    // An absolute target ("http://host/path") names the same path.
    size_t scheme = target.find("://");
    if (scheme != std::string_view::npos && target.find('/') > scheme) {
        size_t path = target.find('/', scheme + 3);
        target = path == std::string_view::npos ? "/" : target.substr(path);
    }
    size_t query = target.find('?');
    info.Document = UrlDecode(target.substr(0, query), false);
    // On this early return Document has already been overwritten but Params is left untouched.
    if (info.Document.find('\0') != std::string::npos) {
        return false;
    }
    // Body fields go in before query fields, so a handler that scans Params in order sees a body
    // field ahead of a query field of the same name.
    if (IsFormContentType(contentType)) {
        AddFormParams(body, info.Params);
    }
    if (query != std::string_view::npos) {
        AddFormParams(target.substr(query + 1), info.Params);
    }
    return true;
}

std::string BodyETag(std::string_view body) {
    // FNV-1a over 8 bytes at a time, with a shift to mix the high bits down:
    // the tag is made for every answer held whole, and must not change
    // between runs or builds, as a library's own string hash may.
    uint64_t hash = 14695981039346656037ull;
    size_t i = 0;
    for (; i + 8 <= body.size(); i += 8) {
        uint64_t word;
        // memcpy reads each word without any alignment requirement on the body's data.
        std::memcpy(&word, body.data() + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    // The 0 to 7 bytes left over after the last full word are mixed in one at a time.
    for (; i < body.size(); ++i) {
        hash = (hash ^ static_cast<unsigned char>(body[i])) * 1099511628211ull;
    }
    auto appendHex = [](std::string& out, uint64_t n) {
        char digits[16];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, n, 16).ptr);
    };
    // The length is written in hex ahead of the hash, so a 26-byte body gives a tag that starts
    // with "1a-". Both parts are lower-case hex inside double quotes.
    std::string tag = "\"";
    appendHex(tag, body.size());
    tag += '-';
    appendHex(tag, hash);
    tag += '"';
    return tag;
}

// Each comma-separated entry is trimmed of blanks and tabs and stripped of a leading "W/". It is
// then compared byte for byte with etag, quotes included. An empty header never matches.
bool ETagListMatches(std::string_view ifNoneMatch, std::string_view etag) {
    while (!ifNoneMatch.empty()) {
        const size_t comma = ifNoneMatch.find(',');
        std::string_view tag = ifNoneMatch.substr(0, comma);
        ifNoneMatch =
            comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) {
            tag.remove_prefix(1);
        }
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) {
            tag.remove_suffix(1);
        }
        if (tag.starts_with("W/")) {
            tag.remove_prefix(2);
        }
        if (tag == "*" || tag == etag) {
            return true;
        }
    }
    return false;
}

// Only ContentStream and ContentText are consulted, with ContentStream winning. For the ANSI code
// pages the converted bytes live in encoded, so the returned view is valid only while encoded and
// the response are.
std::string_view ResponseBody(const THttpResponseInfo& response, std::string& encoded) {
    if (!StatusHasBody(response.ResponseNo)) {
        return {};
    }
    if (response.ContentStream) {
        return response.ContentStream->Bytes();
    }
    // Only the three code-page names listed in IsAnsiCharSet trigger conversion. Any other CharSet
    // sends ContentText as its UTF-8 bytes.
    if (IsAnsiCharSet(response.CharSet)) {
        encoded = Utf8ToAnsi(response.ContentText);
        return encoded;
    }
    return response.ContentText;
}

}  // namespace hox
