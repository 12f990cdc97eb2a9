#include "webserver/static_files.h"

#include "os/file.h"
#include "webserver/request_handler.h"
#include "webserver/values_json.h"

namespace hox {

void AnswerPictureFile(const std::string& fileName, THttpResponseInfo& response) {
    if (!FileStampOf(fileName)) {
        AnswerNotFound(response);
        return;
    }
    ServeFile(response, fileName);
}

void AnswerJsonFile(const std::string& fileName, const TMonitorList& monitors,
                    THttpResponseInfo& response) {
    if (!FileStampOf(fileName)) {
        AnswerMonitorListJson(response, monitors);
        return;
    }
    response.ContentType = "application/json";
    ServeFile(response, fileName);
}

void AnswerUnknownFile(const std::string& fileName, THttpResponseInfo& response) {
    AnswerNotFound(response);
    if (FileStampOf(fileName)) {
        response.ContentText = "Unknown Filetype";
    }
}

}  // namespace hox
