#include "webserver/graph_requests.h"

#include "platform/errors.h"

namespace hox {

void AnswerGraph(THOXDataWebserver&, const THttpRequestInfo&, THttpResponseInfo&) {
    throw Error("no graph renderer");
}

}  // namespace hox
