#include "webserver/text_pages.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "formats/text.h"
#include "monitor/monitor_list.h"
#include "os/errors.h"
#include "os/file.h"
#include "os/process.h"
#include "os/stream.h"
#include "webserver/answer_context.h"
#include "webserver/page_templates.h"
#include "webserver/php_pages.h"
#include "webserver/request_handler.h"

namespace hox {

namespace {

// Pages are small; a file beyond this is refused rather than read into memory
// on every request.
constexpr int64_t kMaxTextPageBytes = 16 * 1024 * 1024;
// A page up to this size is read and filled in a few microseconds, and kept
// as read; the pages kept hold at most kPageCacheBytes.
constexpr int64_t kQuickPageBytes = 64 * 1024;
constexpr size_t kPageCacheBytes = 4 * 1024 * 1024;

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

// The page with its placeholders filled. The kept text has its line breaks
// made normal already; so has the filled page, unless a value brought one of
// its own.
std::string FillPage(const std::string& page, const TMonitorList& monitors) {
    std::string text = ExpandMonitorTags(page, monitors);
    if (!HasNormalLineBreaks(text)) {
        text = NormalizeLineBreaks(text);
    }
    return text;
}

}  // namespace

TTextPages::TTextPages(std::string phpPath)
    : FPhpPath(std::move(phpPath)), FCache(kQuickPageBytes, kPageCacheBytes) {}

bool TTextPages::IsQuick(const TRouteRequest& request) const {
    if (request.FileType == wftPhp) {
        return false;
    }
    // A page in the cache was small when it was read; asking the cache
    // spares the I/O thread a look at the file, which Answer takes anyway. A
    // page that has grown since is read once on the I/O thread, and then no
    // longer kept.
    if (FCache.Holds(request.FileName)) {
        return true;
    }
    const std::optional<TFileStamp> stamp = FileStampOf(request.FileName);
    return !stamp || stamp->Size <= kQuickPageBytes;
}

void TTextPages::Answer(const TAnswerContext& context, const TRouteRequest& request,
                        THttpResponseInfo& response) const {
    const std::string& fileName = request.FileName;
    std::optional<TPageCache::TLook> look = FCache.Look(fileName);
    if (!look) {
        AnswerNotFound(response);
        return;
    }
    const bool php = request.FileType == wftPhp && FileExists(FPhpPath);
    RefuseLargePage(fileName, look->Stamp.Size);
    const uint64_t memory = TextPageMemory(look->Stamp.Size) + (php ? PhpPageMemory() : 0);
    if (memory > 0 && !context.TakeMemory(memory, response)) {
        return;
    }
    std::shared_ptr<const std::string> page = std::move(look->Text);
    if (!page) {
        page = std::make_shared<const std::string>(
            NormalizeLineBreaks(DecodeTextFile(ReadTextPage(fileName))));
        FCache.Keep(fileName, look->Stamp, page);
    }
    const bool placeholders = page->find("#[") != std::string::npos;
    if (placeholders && !php) {
        // Filled once for all the requests until the next change of a monitor.
        const uint64_t version = context.Monitors.Version();
        std::shared_ptr<const TPageCache::TFilled> filled = std::move(look->Filled);
        if (!filled || filled->Version != version) {
            std::string text = FillPage(*page, context.Monitors);
            std::string etag = BodyETag(text);
            filled = std::make_shared<const TPageCache::TFilled>(
                TPageCache::TFilled{version, std::move(text), std::move(etag)});
            FCache.KeepFilled(fileName, look->Stamp, filled);
        }
        response.ContentText = filled->Text;
        response.AddHeader("ETag", filled->ETag);
    } else {
        std::string text = placeholders ? FillPage(*page, context.Monitors) : *page;
        if (php) {
            // An interpreter stopped at a limit still gives a page; only the
            // log tells why it is cut short.
            auto log = [&context](const std::string& line) {
                context.Log.Write("PHP pages cut short", line);
            };
            if (std::optional<std::string> output =
                    RunPhpPage(FPhpPath, context.ProgramDir + "www", request.Path, {}, log)) {
                text = std::move(*output);
            }
        }
        response.ContentText = std::move(text);
    }
    response.CharSet = "UTF-8";
    response.ContentType = MimeTypeForFile(fileName);
    response.SetResponseNo(200);
}

}  // namespace hox
