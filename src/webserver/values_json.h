// The JSON answers: current values of ".hox" documents asked with Format=json,
// and the whole monitor list for ".json" documents that have no file. Safe on
// any thread.
#pragma once

#include "http/http_server.h"

namespace hox {

class TMonitorList;

void AnswerValuesJson(const THttpRequestInfo& request, THttpResponseInfo& response,
                      const TMonitorList& monitors);

// 200, "application/json", the monitor list with its current values.
void AnswerMonitorListJson(THttpResponseInfo& response, const TMonitorList& monitors);

}  // namespace hox
