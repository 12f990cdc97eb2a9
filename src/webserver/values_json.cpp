#include "webserver/values_json.h"

#include "monitor/uMonitorData.h"

namespace hox {

void AnswerValuesJson(const THttpRequestInfo&, THttpResponseInfo&, const TMonitorList&) {}

void AnswerMonitorListJson(THttpResponseInfo& response, const TMonitorList& monitors) {
    response.SetResponseNo(200);
    response.ContentType = "application/json";
    response.ContentText = monitors.toJSON();
}

}  // namespace hox
