/*
 * Answers a graph request: it reads every parameter, checks them in a fixed order, builds one
 * curve per selected monitor with its colour, maximum and unit, then reserves memory, draws the
 * bitmap and encodes it as BMP, JPEG or PNG into the response stream. The first parameter that
 * fails is named in a 404 by WrongParam, and the checks after it are not made. The helpers turn
 * the per-curve lists, the picture type and the unit into values, and GraphMemory estimates what
 * drawing and encoding will take from the shared budget.
 */
#include "webserver/graph_requests.h"

#include <memory>
#include <vector>

#include "formats/regional.h"
#include "formats/text.h"
#include "graphics/canvas.h"
#include "graphics/image_codecs.h"
#include "graphs/curves.h"
#include "graphs/render.h"
#include "os/errors.h"
#include "webserver/answer_context.h"
#include "webserver/graph_params.h"
#include "webserver/request_handler.h"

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
    // The product is taken in 64 bits so that two large sides cannot wrap an int before the pixel
    // limit is compared.
    return height >= 1 && height <= TBitmap::kMaxSide &&
           static_cast<int64_t>(width) * height <= TBitmap::kMaxPixels;
}

// The per-curve list parameters: one value for every curve, or one per curve
// joined by "-", the curves that the list does not reach (isSet false) taking
// the last value that parsed. False when the text gives no usable value.
template <typename T, typename Parse, typename Usable, typename IsSet, typename Set>
bool ParseCurveList(std::string_view text, TCurveList& curves, T value, Parse parse, Usable usable,
                    IsSet isSet, Set set) {
    // Without a dash the whole text is one value for every curve, and a value that parses is taken
    // without the usable check.
    if (text.find('-') == std::string_view::npos) {
        if (!parse(text, value)) {
            return false;
        }
        for (int i = 0; i < curves.Count(); ++i) {
            set(*curves.Items(i), value);
        }
        return true;
    }
    // A part that fails to parse is skipped and keeps the previous value; parts beyond the number
    // of curves only update that value.
    const std::vector<std::string_view> parts = SplitAtDash(text);
    for (size_t p = 0; p < parts.size(); ++p) {
        if (parse(parts[p], value) && p < static_cast<size_t>(curves.Count())) {
            set(*curves.Items(static_cast<int>(p)), value);
        }
    }
    // Only the last value that parsed decides: with "x-y" nothing parsed, the initial value
    // remains and the list is refused.
    if (!usable(value)) {
        return false;
    }
    // Curves that no part set take the last value: with three curves, "clNone-clRed" gives clRed
    // to all three, the first because clNone counts as unset.
    for (int i = 0; i < curves.Count(); ++i) {
        if (!isSet(*curves.Items(i))) {
            set(*curves.Items(i), value);
        }
    }
    return true;
}

}  // namespace

void MakeCurves(const TMonitorSelection& selection, TCurveList& curves) {
    // Cleared first, then one curve per selected monitor in selection order, so curve i matches
    // the i-th part of the per-curve lists.
    curves.Clear();
    for (const TSelectedMonitor& selected : selection) {
        TCurve* curve = curves.Add();
        curve->SetMIndex(selected.MIndex);
        curve->SetName(selected.Name);
    }
}

TPicType ParsePicTypeParam(std::string_view text) {
    // Compared in lower case; anything else, the empty text included, is ptNone, which AnswerGraph
    // answers as a wrong PicType.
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

bool ParseGraphColorParam(std::string_view text, TCurveList& graphs) {
    // Starts from clNone, which is both the value that refuses the list and the mark of a curve no
    // part reached.
    return ParseCurveList<TColor>(
        text, graphs, clNone, ParseColorParam, [](TColor color) { return color != clNone; },
        [](const TCurve& curve) { return curve.Color() != clNone; },
        [](TCurve& curve, TColor color) { curve.SetColor(color); });
}

bool ParseMaxParam(std::string_view text, TCurveList& graphs) {
    // Starts from -1: a last value of -1 or below refuses the list, and a curve still at -1 counts
    // as unset.
    return ParseCurveList<double>(
        text, graphs, -1.0,
        [](std::string_view part, double& max) { return TryStrToFloat(part, max); },
        [](double max) { return !(max <= -1); },
        [](const TCurve& curve) { return curve.Max() != -1.0L; },
        [](TCurve& curve, double max) { curve.SetMax(max); });
}

std::string GraphUnitText(TUnit unit) {
    const std::string text = UnitText(unit);
    // A leading space lets the unit follow the value directly; a unit without text stays empty.
    return text.empty() ? text : " " + text;
}

// The bitmap (three bytes a pixel) and the encoded file, which for BMP is as
// large again; PNG and JPEG of a graph are a fraction of it. A few MiB more
// for the samples and the encoder's own buffers.
uint64_t GraphMemory(int width, int height, TPicType picType) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Example, 800 by 600 as PNG: 480000 pixels give 1440000 + 240000 + 4194304 = 5874304 bytes;
    // as BMP, 2880000 + 4194304 = 7074304.
    return pixels * 3 + (picType == ptBmp ? pixels * 3 : pixels / 2) + (uint64_t{4} << 20);
}

void AnswerGraph(const TAnswerContext& context, const THttpRequestInfo& request,
                 THttpResponseInfo& response) {
    TCurveList curves;
    // All parameters are read before any check; the checks below then run in order, and the first
    // failure ends the request.
    const std::string widthText = GetParamValue(request, "Width");
    const std::string heightText = GetParamValue(request, "Height");
    const std::string monitorText = GetParamValue(request, "Monitor");
    const std::string backColorText = GetParamValue(request, "BackColor");
    const std::string graphColorText = GetParamValue(request, "GraphColor");
    const std::string startText = GetParamValue(request, "Start");
    const std::string endText = GetParamValue(request, "End");
    const std::string picTypeText = GetParamValue(request, "PicType");
    const std::string maxText = GetParamValue(request, "Max");
    // The parameter keeps its name; it picks the curve that scales the
    // value axis.
    const std::string scaleCurveText = GetParamValue(request, "YIndex");
    const std::string legendText = GetParamValue(request, "Legend");

    int width = 0;
    int height = 0;
    // Width is checked before Height, because the pixel limit in the Height check needs it.
    if (!TryStrToInt(widthText, width) || !IsPictureWidth(width)) {
        return WrongParam(response, "Width");
    }
    if (!TryStrToInt(heightText, height) || !IsPictureHeight(width, height)) {
        return WrongParam(response, "Height");
    }
    const TMonitorList& monitors = context.Monitors;
    TMonitorSelection selection;
    if (!ParseMonitorParam(monitorText, selection, monitors)) {
        return WrongParam(response, "Monitor");
    }
    // The curves exist before the colour and maximum lists are applied, since both address curves
    // by position.
    MakeCurves(selection, curves);
    TGraphRequest graph;
    graph.ProgramDir = context.ProgramDir;
    graph.Width = width;
    graph.Height = height;
    // BackColor has no fallback: text that is neither a colour name nor an integer fails the
    // request.
    if (!ParseColorParam(backColorText, graph.BackColor)) {
        return WrongParam(response, "BackColor");
    }
    if (!ParseGraphColorParam(graphColorText, curves)) {
        return WrongParam(response, "GraphColor");
    }
    if (!ParseMaxParam(maxText, curves)) {
        return WrongParam(response, "Max");
    }
    // Both use the default clock Now; an empty Start or End stands for the whole of today.
    if (!ParseStartParam(startText, graph.Start)) {
        return WrongParam(response, "Start");
    }
    if (!ParseEndParam(endText, graph.End)) {
        return WrongParam(response, "End");
    }
    // YIndex and Legend are optional: text that does not parse falls back to -1 and false instead
    // of failing.
    if (!TryStrToInt(scaleCurveText, graph.ScaleCurve)) {
        graph.ScaleCurve = -1;
    }
    if (!TryStrToBool(legendText, graph.Legend)) {
        graph.Legend = false;
    }
    const TPicType picType = ParsePicTypeParam(picTypeText);
    // Each curve takes its monitor's unit; an index without a monitor gets the text of
    // TUnit::Unknown.
    for (int i = 0; i < curves.Count(); ++i) {
        TCurve* curve = curves.Items(i);
        const TMonitor* monitor = monitors.MonitorByIndex(curve->MIndex());
        curve->SetUnit(GraphUnitText(monitor != nullptr ? monitor->Unit() : TUnit::Unknown));
    }
    if (picType == ptNone) {
        return WrongParam(response, "PicType");
    }

    // Checked only after all parameters, so wrong parameters are still reported as such while
    // logging is stopped; here the request ends with an EError instead.
    if (!context.LoggingRuns.load()) {
        throw EError("No graph: the logging thread is not running");
    }
    // Memory is taken before anything is drawn; on refusal TakeMemory has already filled in the
    // 503 answer.
    if (!context.TakeMemory(GraphMemory(width, height, picType), response)) {
        return;
    }
    // The share kept in response.Hold covers this bitmap and the encoded bytes until the answer
    // has gone out.
    const std::unique_ptr<TBitmap> bitmap = GetGraphBitmap(graph, curves);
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
    // The encoded bytes go out as the response stream, under the content type chosen above.
    response.ContentStream = std::make_unique<TMemoryStream>(std::move(bytes));
}

}  // namespace hox
