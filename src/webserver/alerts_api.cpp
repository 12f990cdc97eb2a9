/*
 * Answers 200 with the text the alerts source returns at the moment of the call, as UTF-8 JSON
 * that is never cached.
 */
#include "webserver/alerts_api.h"

namespace hox {

void AnswerAlerts(const TAlertsSource& source, THttpResponseInfo& response) {
    response.SetResponseNo(200);
    response.ContentType = "application/json";
    response.CharSet = "UTF-8";
    response.AddHeader("Cache-Control", "no-store");
    response.ContentText = source();
}

}  // namespace hox
