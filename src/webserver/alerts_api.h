// GET /api/alerts: the active alerts and the last changes as JSON, as the
// alert engine of the service has them. The webserver knows the engine only
// through the function that gives the text. Any thread.
#pragma once

#include <functional>
#include <string>

#include "http/http_protocol.h"

namespace hox {

inline constexpr const char* kAlertsApiPath = "/api/alerts";

// Gives the whole JSON document; any thread may call it.
using TAlertsSource = std::function<std::string()>;

// 200 with the document, never cached: the dashboard asks every poll.
void AnswerAlerts(const TAlertsSource& source, THttpResponseInfo& response);

}  // namespace hox
