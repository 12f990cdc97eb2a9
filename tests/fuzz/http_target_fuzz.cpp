// Fuzz target for a request's target and form body (the input's first line is
// the target, the rest the body of a form): the decoded document and
// parameters survive being escaped and parsed again, a parameter's value is
// found by its name, and the document's path under "www" never holds a ".."
// element, a backslash or a NUL, and is refused for no other reason.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "formats/text.h"
#include "fuzz/fuzz_check.h"
#include "http/http_protocol.h"
#include "webserver/request_handler.h"

namespace {

// Every byte as a %XX escape: nothing in it is syntax any more.
std::string EscapeAll(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

bool HasDotDotElement(std::string_view path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void CheckDocumentPath(const std::string& document) {
    const std::optional<std::string> path = hox::DocumentPathOf(document);
    const bool dangerous = HasDotDotElement(document) || document.find('\\') != std::string::npos ||
                           document.find('\0') != std::string::npos;
    HOX_REQUIRE(path.has_value() == !dangerous);
    if (!path) {
        return;
    }
    HOX_REQUIRE(!path->empty() && path->front() == '/');
    HOX_REQUIRE(!HasDotDotElement(*path));
    HOX_REQUIRE(path->find('\\') == std::string::npos && path->find('\0') == std::string::npos);
    // Appended to the www directory, it names something inside it.
    const std::filesystem::path full = std::filesystem::path("/srv/www" + *path).lexically_normal();
    const std::string text = full.generic_string();
    HOX_REQUIRE(text.rfind("/srv/www/", 0) == 0 || text == "/srv/www");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = hox::fuzz::AsText(data, size);
    const size_t lineEnd = input.find('\n');
    const std::string_view target = input.substr(0, lineEnd);
    const std::string_view body =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    for (bool plus : {false, true}) {
        HOX_REQUIRE(hox::UrlDecode(input, plus).size() <= input.size());
        HOX_REQUIRE(hox::UrlDecode(EscapeAll(input), plus) == input);
    }

    hox::THttpRequestInfo request;
    const bool parsed = hox::ParseRequestTarget(
        target, "application/x-www-form-urlencoded; charset=UTF-8", body, request);
    HOX_REQUIRE(parsed == (request.Document.find('\0') == std::string::npos));
    if (!parsed) {
        return 0;
    }
    CheckDocumentPath(request.Document);

    std::string query;
    for (const std::string& param : request.Params) {
        HOX_REQUIRE(!param.empty());
        query += query.empty() ? "" : "&";
        query += EscapeAll(param);
    }
    hox::THttpRequestInfo again;
    HOX_REQUIRE(hox::ParseRequestTarget(EscapeAll(request.Document) + "?" + query, "", "", again));
    HOX_REQUIRE(again.Document == request.Document);
    HOX_REQUIRE(again.Params == request.Params);

    if (!request.Params.empty()) {
        // The last entry's name finds the last entry's value.
        const std::string& last = request.Params.back();
        const size_t eq = last.find('=');
        if (eq != std::string::npos) {
            HOX_REQUIRE(hox::GetParamValue(request, last.substr(0, eq)) == last.substr(eq + 1));
            HOX_REQUIRE(hox::GetParamValue(request, hox::LowerCase(last.substr(0, eq))) ==
                        last.substr(eq + 1));
        }
    }
    return 0;
}
