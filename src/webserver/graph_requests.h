// Graph requests: ".hox" documents answered with a history graph picture,
// built from eleven request parameters. Runs on the HTTP server's workers,
// several at once; the parsers are pure functions of their inputs.
#pragma once

#include <cstdint>

#include <string>
#include <string_view>

#include "http/http_server.h"
#include "monitor/monitor_list.h"
#include "webserver/monitor_param.h"

namespace hox {

struct TAnswerContext;
class TCurveList;

// The graph branch of the request handler: a picture answer, or 404 with
// "Wrong Param X" for the first parameter X that is missing or wrong. Errors
// of rendering and encoding propagate to the handler's failure path.
void AnswerGraph(const TAnswerContext& context, const THttpRequestInfo& request,
                 THttpResponseInfo& response);

// Refills curves with one curve per selected monitor, in order, under the
// monitor's name; colour, maximum and unit are left at the defaults that the
// parsers below fill in.
void MakeCurves(const TMonitorSelection& selection, TCurveList& curves);

enum TPicType { ptNone = 0, ptBmp = 1, ptJpeg = 2, ptPng = 3 };

// The bytes of the memory budget a picture of that size and type takes from
// drawing until it has gone out.
uint64_t GraphMemory(int width, int height, TPicType picType);

// "bmp"/"bitmap", "jpg"/"jpeg", "png" in any letter case; anything else ptNone.
TPicType ParsePicTypeParam(std::string_view text);

// One colour for every curve, or one per curve joined by "-"; curves that a
// list does not reach take its last colour. False when no part is a colour
// (or the last one that is, is clNone).
bool ParseGraphColorParam(std::string_view text, TCurveList& graphs);

// The same pattern with decimal numbers for the curves' Max; the empty text
// fails, and so does a list with no number in it.
bool ParseMaxParam(std::string_view text, TCurveList& graphs);

// A curve's unit text: the monitor's unit with one blank in front (" °",
// " %", " U/Min"), or empty for units without a text.
std::string GraphUnitText(TUnit unit);

}  // namespace hox
