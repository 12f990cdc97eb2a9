/*
 * Runs the PHP interpreter as a child process on the page's full path and turns what it wrote into
 * text with CR LF line breaks.
 */
#include "webserver/php_pages.h"

#include "formats/text.h"

namespace hox {

std::optional<std::string> RunPhpPage(const std::string& phpPath, const std::string& wwwDir,
                                      const std::string& documentPath, const TCommandLimits& limits,
                                      const std::function<void(const std::string&)>& log) {
    TCommandResult result;
    if (!RunCommandLine({phpPath, wwwDir + documentPath}, wwwDir, result, limits)) {
        return std::nullopt;
    }
    // A child stopped at its time or output limit still yields its partial output. The log records
    // only which limit cut it.
    if (log && (result.TimedOut || result.OutputCut)) {
        log("PHP page " + documentPath +
            (result.TimedOut
                 ? " still running after " + std::to_string(limits.TimeLimit.count()) + " ms"
                 : " wrote more than " + std::to_string(limits.MaxOutputBytes) + " bytes") +
            ": interpreter stopped, page sent as far as it was written");
    }
    return NormalizeLineBreaks(DecodeTextFile(result.Output));
}

}  // namespace hox
