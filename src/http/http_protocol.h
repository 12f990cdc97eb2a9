// HTTP as text: the request and response records the server's handler sees,
// reason texts, content types, URL decoding and the head of an answer. Pure
// functions and plain records; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/stream.h"

namespace hox {

// What the handler learns about one request. Texts are UTF-8 (or whatever
// bytes the client escaped); owned by the server's session of the connection.
struct THttpRequestInfo {
    std::string Method;  // "GET", "HEAD" or "POST"
    // The path of the target with percent escapes decoded and without the
    // query; a "+" stays a "+". Never holds a NUL byte.
    std::string Document;
    // "name=value" entries with escapes and "+" decoded: the fields of an
    // application/x-www-form-urlencoded body first, then those of the query.
    std::vector<std::string> Params;
    std::string RemoteAddress;  // "127.0.0.1", "::1"
};

// A file that is an answer's body; the server reads and sends it in pieces.
struct THttpFileBody {
    // Opens the file and takes its size; throws EInOutError when it cannot.
    explicit THttpFileBody(const std::string& path)
        : Path(path), File(path, TFileMode::fmOpenRead), Size(File.Size()) {}

    std::string Path;  // for the log when reading fails
    TFileStream File;
    int64_t Size;  // when opened: the content length
};

// A body made piece by piece while it goes out, for answers too large to be
// held whole. The server asks for one piece at a time on one of its workers,
// never on an I/O thread, and sends it before asking again, so that the
// source holds only what one piece needs.
class THttpBodySource {
  public:
    virtual ~THttpBodySource() = default;
    // Appends the next piece to `out` (left empty: the body is complete).
    // An exception cuts the answer short: the connection is closed.
    virtual void NextPiece(std::string& out) = 0;
};

// The answer the handler builds; the server sends it when the handler returns.
struct THttpResponseInfo {
    int ResponseNo = 200;
    std::string ResponseText = "OK";
    // Body text, UTF-8 inside; encoded as CharSet names when it is sent.
    std::string ContentText;
    // Body bytes; when set, sent whole (whatever its position) in place of
    // ContentText.
    std::unique_ptr<TMemoryStream> ContentStream;
    // Body from a file, sent in place of both of the above (see ServeFile).
    std::unique_ptr<THttpFileBody> ContentFile;
    // Body made while it goes out, in place of all of the above: sent in
    // chunks, or to HTTP/1.0 clients up to the close of the connection.
    std::unique_ptr<THttpBodySource> ContentSource;
    // Without one, a body goes out as "text/html".
    std::string ContentType;
    // Sent as "; charset=..." of the content type. "windows-1252" and
    // "ISO-8859-1" encode ContentText in that code page; any other keeps UTF-8.
    std::string CharSet;
    std::vector<std::pair<std::string, std::string>> CustomHeaders;
    // Released only once the answer has gone out (or the connection ended):
    // for instance the share of a memory budget that the body's bytes take.
    std::shared_ptr<void> Hold;

    // Sets the status number and its standard reason text.
    void SetResponseNo(int no);
    void AddHeader(std::string name, std::string value);
};

// Makes the file at path the answer's body: content type from the MIME table
// for the file's name unless one is set, a content disposition "attachment"
// naming the file; the content length is the file's size when the answer goes
// out. Returns the size now. Throws EInOutError when the file cannot be
// opened. Where the file cannot be read when the answer goes out, the server
// answers 500, or closes the connection once the header has gone out.
int64_t ServeFile(THttpResponseInfo& response, const std::string& path);
// As ServeFile, but false, with nothing set, when there is no regular file
// at path.
bool TryServeFile(THttpResponseInfo& response, const std::string& path);

// The content type for a file name, by its extension in lower case: the
// built-in entries first, then the system's /etc/mime.types (read once), then
// "application/octet-stream". Safe on any thread.
std::string MimeTypeForFile(std::string_view fileName);

// Whether an answer of this status carries a body: not 1xx, 204 or 304.
bool StatusHasBody(int no);

// The standard reason text of a status number ("Not Found"); empty when the
// number has none.
std::string_view HttpStatusText(int no);

// Decodes %XX escapes; with plusAsBlank a "+" becomes a blank. A "%" that
// starts no valid escape stays as it is.
std::string UrlDecode(std::string_view text, bool plusAsBlank);

// Fills Document and Params from a request target ("/path?query", also
// "http://host/path?query") and, for a form's content type, from its body.
// False when the decoded path holds a NUL byte.
bool ParseRequestTarget(std::string_view target, std::string_view contentType,
                        std::string_view body, THttpRequestInfo& info);

// The bytes an answer's body carries: ContentStream's, or ContentText in the
// code page CharSet names (then kept in encoded); empty for a status that has
// no body.
std::string_view ResponseBody(const THttpResponseInfo& response, std::string& encoded);

// The entity tag of a body held whole: its length and a hash of its bytes,
// in quotes. Equal bodies get equal tags in every run of the program.
std::string BodyETag(std::string_view body);
// Whether an If-None-Match header's value names the tag, or is "*". A weak
// tag (W/"...") names the tag of the same value.
bool ETagListMatches(std::string_view ifNoneMatch, std::string_view etag);

// The content length of a body made while it goes out (ContentSource).
inline constexpr uint64_t kUnknownContentLength = UINT64_MAX;

// The status line and headers of an answer, up to and with the blank line.
// Texts from the handler lose their line breaks and NUL bytes, so that none
// can forge a further header. A length of kUnknownContentLength announces a
// chunked body, or for HTTP/1.0 a body that ends with the connection (the
// caller must not keep that one alive). The server's headers follow the
// handler's, each unless the handler set one of the same name.
class THttpServerHeaders;
std::string BuildResponseHead(const THttpResponseInfo& response, uint64_t contentLength,
                              bool keepAlive, bool http10);
std::string BuildResponseHead(const THttpResponseInfo& response, uint64_t contentLength,
                              bool keepAlive, bool http10, const THttpServerHeaders& serverHeaders);

// Headers the server adds to every answer that does not carry one of the same
// name. Their lines are made once, for the answers that carry none of their
// own (most). Immutable; any thread.
class THttpServerHeaders {
  public:
    THttpServerHeaders() = default;
    explicit THttpServerHeaders(std::vector<std::pair<std::string, std::string>> headers);

    const std::vector<std::pair<std::string, std::string>>& List() const { return FList; }
    // "Name: value\r\n" for each, in order.
    const std::string& Lines() const { return FLines; }

  private:
    std::vector<std::pair<std::string, std::string>> FList;
    std::string FLines;
};

}  // namespace hox
