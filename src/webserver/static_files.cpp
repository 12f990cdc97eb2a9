/*
 * Answers documents sent straight from disk: pictures are sent or get a 404, a missing ".json"
 * document falls back to the monitor list, and an unknown type always gets a 404.
 */
#include "webserver/static_files.h"

#include "os/file.h"
#include "webserver/request_handler.h"
#include "webserver/values_json.h"

namespace hox {

void AnswerPictureFile(const std::string& fileName, THttpResponseInfo& response) {
    if (!TryServeFile(response, fileName)) {
        AnswerNotFound(response);
    }
}

void AnswerJsonFile(const std::string& fileName, const TMonitorList& monitors,
                    THttpResponseInfo& response) {
    response.ContentType = "application/json";
    if (!TryServeFile(response, fileName)) {
        // The type was set before trying, so a file that is found goes out as JSON; here it is
        // cleared, and the monitor list answer sets its own.
        response.ContentType.clear();
        AnswerMonitorListJson(response, monitors);
    }
}

void AnswerUnknownFile(const std::string& fileName, THttpResponseInfo& response) {
    AnswerNotFound(response);
    // The status stays 404 either way; only the body shows an existing file of unknown type apart
    // from a missing one.
    if (FileStampOf(fileName)) {
        response.ContentText = "Unknown Filetype";
    }
}

}  // namespace hox
