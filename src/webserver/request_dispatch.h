// The pieces of request dispatch that the request branches share: the file
// type of a document, parameter lookup, the format test, the mapping of a
// request's document to a path under "www", and the text page decoding.
// Pure functions, safe on any thread. The handler itself is
// THOXDataWebserver::HttpCommandGet (request_dispatch.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_server.h"

namespace hox {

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

// The extension of the last element of path, from its last "." on; empty when
// that element has none.
std::string ExtractFileExt(std::string_view path);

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

// The text of a text page's file, as UTF-8: a byte-order mark selects UTF-8,
// UTF-16LE or UTF-16BE, otherwise the bytes are Windows-1252.
std::string DecodeTextFile(std::string_view bytes);

// The parts of a "-" list, empty ones included: "a--b-" is a, "", b, "". The
// parts point into text.
std::vector<std::string_view> SplitAtDash(std::string_view text);

// The text as lines, each ended by CR LF: lines end at CR LF, CR or LF, a last
// line without an end gets one, and the empty text stays empty.
std::string NormalizeLineBreaks(std::string_view text);

}  // namespace hox
