// Graph requests: ".hox" documents answered with a history graph picture.
// Runs on HTTP connection threads, several at once.
#pragma once

#include "platform/http_server.h"

namespace hox {

class THOXDataWebserver;

void AnswerGraph(THOXDataWebserver& server, const THttpRequestInfo& request,
                 THttpResponseInfo& response);

}  // namespace hox
