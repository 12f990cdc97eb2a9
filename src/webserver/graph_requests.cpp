#include "webserver/graph_requests.h"

#include <memory>
#include <vector>

#include "graphs/render.h"
#include "graphs/curves.h"
#include "platform/canvas.h"
#include "platform/errors.h"
#include "platform/image_codecs.h"
#include "platform/regional.h"
#include "platform/text.h"
#include "webserver/graph_params.h"
#include "webserver/monitor_param.h"
#include "webserver/request_dispatch.h"
#include "webserver/webserver_thread.h"

namespace hox {

namespace {

// The fixed answer to a missing or wrong parameter; no content type.
void WrongParam(THttpResponseInfo& response, const std::string& name) {
    response.ResponseNo = 404;
    response.ResponseText = "Param \"" + name + "\" wrong or missing";
    response.ContentText = "Wrong Param " + name;
}

// The picture sizes the canvas can hold: anything larger, or a side below 1,
// is answered as a wrong parameter instead of failing in the allocator.
bool IsPictureWidth(int width) {
    return width >= 1 && width <= TBitmap::kMaxSide;
}

bool IsPictureHeight(int width, int height) {
    return height >= 1 && height <= TBitmap::kMaxSide &&
           static_cast<int64_t>(width) * height <= TBitmap::kMaxPixels;
}

}  // namespace

TPicType ParsePicTypeParam(std::string_view text) {
    const std::string type = LowerCase(text);
    if (type == "bmp" || type == "bitmap") {
        return ptBmp;
    }
    if (type == "jpg" || type == "jpeg") {
        return ptJpeg;
    }
    if (type == "png") {
        return ptPng;
    }
    return ptNone;
}

bool ParseGraphColorParam(std::string_view text, TMonitorGraphList& graphs) {
    TColor color = clNone;
    if (text.find('-') == std::string_view::npos) {
        if (!ParseColorParam(text, color)) {
            return false;
        }
        for (int i = 0; i < graphs.Count(); ++i) {
            graphs.Items(i)->SetColor(color);
        }
        return true;
    }
    const std::vector<std::string_view> parts = SplitAtDash(text);
    for (size_t p = 0; p < parts.size(); ++p) {
        if (ParseColorParam(parts[p], color) && p < static_cast<size_t>(graphs.Count())) {
            graphs.Items(static_cast<int>(p))->SetColor(color);
        }
    }
    if (color == clNone) {
        return false;
    }
    for (int i = 0; i < graphs.Count(); ++i) {
        if (graphs.Items(i)->Color() == clNone) {
            graphs.Items(i)->SetColor(color);
        }
    }
    return true;
}

bool ParseMaxParam(std::string_view text, TMonitorGraphList& graphs) {
    double max = -1.0;
    if (text.find('-') == std::string_view::npos) {
        if (!TryStrToFloat(text, max)) {
            return false;
        }
        for (int i = 0; i < graphs.Count(); ++i) {
            graphs.Items(i)->SetMax(max);
        }
        return true;
    }
    const std::vector<std::string_view> parts = SplitAtDash(text);
    for (size_t p = 0; p < parts.size(); ++p) {
        if (TryStrToFloat(parts[p], max) && p < static_cast<size_t>(graphs.Count())) {
            graphs.Items(static_cast<int>(p))->SetMax(max);
        }
    }
    if (max <= -1) {
        return false;
    }
    for (int i = 0; i < graphs.Count(); ++i) {
        if (graphs.Items(i)->Max() == -1.0L) {
            graphs.Items(i)->SetMax(max);
        }
    }
    return true;
}

std::string GraphEinheitText(TEinheit einheit) {
    const std::string text = EinheitText(einheit);
    return text.empty() ? text : " " + text;
}

// Renders from FPath, the logging thread's own directory, rather than through
// the thread object, which the web server thread may destroy meanwhile.
std::unique_ptr<TBitmap> THOXDataWebserver::GetGraphBitmap(int width, int height, TColor BackColor,
                                                           TMonitorGraphList& MonitorGraphList,
                                                           TDateTime Start, TDateTime Ende,
                                                           int YIndex, bool Legend) {
    if (!FMonLogThreadRunning) {
        return nullptr;
    }
    return hox::GetGraphBitmap(FPath, width, height, BackColor, MonitorGraphList, Start, Ende,
                               YIndex, Legend);
}

void AnswerGraph(THOXDataWebserver& server, const THttpRequestInfo& request,
                 THttpResponseInfo& response) {
    TMonitorGraphList graphs;
    const std::string widthText = GetParamValue(request, "Width");
    const std::string heightText = GetParamValue(request, "Height");
    const std::string monitorText = GetParamValue(request, "Monitor");
    const std::string backColorText = GetParamValue(request, "BackColor");
    const std::string graphColorText = GetParamValue(request, "GraphColor");
    const std::string startText = GetParamValue(request, "Start");
    const std::string endText = GetParamValue(request, "End");
    const std::string picTypeText = GetParamValue(request, "PicType");
    const std::string maxText = GetParamValue(request, "Max");
    const std::string yIndexText = GetParamValue(request, "YIndex");
    const std::string legendText = GetParamValue(request, "Legend");

    int width = 0;
    int height = 0;
    if (!TryStrToInt(widthText, width) || !IsPictureWidth(width)) {
        return WrongParam(response, "Width");
    }
    if (!TryStrToInt(heightText, height) || !IsPictureHeight(width, height)) {
        return WrongParam(response, "Height");
    }
    const TMonitorList& monitors = server.MonitorList();
    if (!ParseMonitorParam(monitorText, graphs, monitors)) {
        return WrongParam(response, "Monitor");
    }
    TColor backColor = clNone;
    if (!ParseColorParam(backColorText, backColor)) {
        return WrongParam(response, "BackColor");
    }
    if (!ParseGraphColorParam(graphColorText, graphs)) {
        return WrongParam(response, "GraphColor");
    }
    if (!ParseMaxParam(maxText, graphs)) {
        return WrongParam(response, "Max");
    }
    TDateTime start = 0;
    TDateTime ende = 0;
    if (!ParseStartParam(startText, start)) {
        return WrongParam(response, "Start");
    }
    if (!ParseEndParam(endText, ende)) {
        return WrongParam(response, "End");
    }
    int yIndex = -1;
    if (!TryStrToInt(yIndexText, yIndex)) {
        yIndex = -1;
    }
    bool legend = false;
    if (!TryStrToBool(legendText, legend)) {
        legend = false;
    }
    const TPicType picType = ParsePicTypeParam(picTypeText);
    for (int i = 0; i < graphs.Count(); ++i) {
        TMonitorGraph* graph = graphs.Items(i);
        const TMonitor* monitor = monitors.MonitorByIndex(graph->MIndex());
        graph->SetEinheit(
            GraphEinheitText(monitor != nullptr ? monitor->Einheit() : TEinheit::ehUnbekannt));
    }
    if (picType == ptNone) {
        return WrongParam(response, "PicType");
    }

    const std::unique_ptr<TBitmap> bitmap =
        server.GetGraphBitmap(width, height, backColor, graphs, start, ende, yIndex, legend);
    if (!bitmap) {
        throw EError("No graph: the logging thread is not running");
    }
    server.DoDisplayBitmap(*bitmap);
    std::string bytes;
    if (picType == ptBmp) {
        bytes = EncodeBmp(*bitmap);
        response.ContentType = "image/bmp";
    } else if (picType == ptJpeg) {
        bytes = EncodeJpeg(*bitmap);
        response.ContentType = "image/jpeg";
    } else {
        bytes = EncodePng(*bitmap);
        response.ContentType = "image/png";
    }
    response.ContentStream = std::make_unique<TMemoryStream>(std::move(bytes));
}

}  // namespace hox
