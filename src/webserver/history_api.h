// The history answers: GET /api/history gives the logged samples of some
// monitors over a time range as JSON or CSV, every sample or reduced to
// buckets of min, avg and max. The body is made while it goes out, a day file
// at a time, so that a long range costs little memory. Runs on the HTTP
// server's workers, several at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "http/http_protocol.h"
#include "webserver/history_params.h"

namespace hox {

struct TAnswerContext;

// The document path of the history answers.
inline constexpr const char* kHistoryApiPath = "/api/history";

// Answers the request: 400 with a one-line reason naming the parameter that
// is wrong, else 200 with a body made while it goes out.
void AnswerHistory(const TAnswerContext& context, const THttpRequestInfo& request,
                   THttpResponseInfo& response);

// The body of a query's answer over the day files under programDir. Day
// files that cannot be read are left out and told to `log`. The source
// holds what it reads of one day at a time.
using THistoryLog = std::function<void(const std::string& text)>;
std::unique_ptr<THttpBodySource> MakeHistoryBody(THistoryQuery query, std::string programDir,
                                                 THistoryLog log);

}  // namespace hox
