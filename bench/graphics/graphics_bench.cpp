// Drawing and encoding costs of an 800 x 400 history graph: a polyline of one
// day (8,640 samples, one every ten seconds) or a month (267,840) with the
// axis labels, and the three picture encoders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/image_codecs.h"

namespace hox {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 400;
constexpr int kDay = 8640;
constexpr int kMonth = 267840;

struct TPoint {
    int x, y;
};

// The curve's points as the renderer computes them from the samples, made once
// per sample count so that only the drawing is measured.
const std::vector<TPoint>& Curve(int samples, int left, int top, int right, int bottom) {
    static std::map<int, std::vector<TPoint>> curves;
    std::vector<TPoint>& points = curves[samples];
    if (points.empty()) {
        const double step = static_cast<double>(right - left) / samples;
        const double scale = (bottom - top) / 88.0;
        for (int j = 0; j < samples; ++j) {
            const double value = 50 + 25 * std::sin(j / 700.0) + 5 * std::sin(j * 0.37);
            points.push_back({left + static_cast<int>(step * j),
                              std::min(bottom - static_cast<int>(scale * value), bottom - 1)});
        }
    }
    return points;
}

// The layout of a graph with a legend, drawn the way the graph renderer draws it.
void DrawGraph(TBitmap& bmp, int samples) {
    bmp.SetSize(kWidth, kHeight);
    bmp.Brush.Color = clWhite;
    bmp.Rectangle(0, 0, kWidth, kHeight);
    bmp.Pen.Color = clBlue;
    bmp.Font.Color = clBlue;
    bmp.Font.Size = 9;
    const int left = bmp.TextWidth("88  \xC2\xB0") + 30;
    bmp.Font.Size = 6;
    const int bottom = kHeight - bmp.TextHeight("99:99:99") - 30 - 30;
    const int top = 20, right = kWidth - 10;
    bmp.Rectangle(left, top, right, bottom);
    for (int i = 0; i <= 10; ++i) {
        const int y = bottom - (bottom - top) * i / 10;
        const int x = left + (right - left) * i / 10;
        bmp.Pen.Style = TPenStyle::psSolid;
        bmp.MoveTo(left - 15, y);
        bmp.LineTo(left, y);
        bmp.Pen.Style = TPenStyle::psDot;
        bmp.LineTo(right, y);
        bmp.Font.Size = 9;
        const std::string value = std::to_string(8 * i) + "  \xC2\xB0";
        bmp.TextOut(10, y - bmp.TextHeight(value) / 2, value);
        bmp.Pen.Style = TPenStyle::psSolid;
        bmp.MoveTo(x, bottom + 15);
        bmp.LineTo(x, bottom);
        bmp.Font.Size = 6;
        const std::string time = "12:34:5" + std::to_string(i % 10);
        bmp.TextOut(x - bmp.TextWidth(time) / 2, bottom + 20, time);
    }
    bmp.Pen.Color = clRed;
    const std::vector<TPoint>& points = Curve(samples, left, top, right, bottom);
    bmp.MoveTo(points[0].x, points[0].y);
    for (size_t j = 1; j < points.size(); ++j) {
        bmp.LineTo(points[j].x, points[j].y);
    }
    bmp.Brush.Color = clRed;
    bmp.Rectangle(5, kHeight - 27, 25, kHeight - 7);
    bmp.Brush.Color = clWhite;
    bmp.TextOut(28, kHeight - 25, "Kesseltemperatur (" + std::to_string(samples) + ")");
}

void BM_DrawGraph(benchmark::State& state) {
    TBitmap bmp;
    for (auto _ : state) {
        DrawGraph(bmp, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(bmp.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawGraph)->Arg(kDay)->Arg(kMonth)->Unit(benchmark::kMicrosecond);

template <std::string (*Encode)(const TBitmap&)>
void BM_Encode(benchmark::State& state) {
    TBitmap bmp;
    DrawGraph(bmp, kDay);
    size_t size = 0;
    for (auto _ : state) {
        size = Encode(bmp).size();
        benchmark::DoNotOptimize(size);
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_Encode<EncodePng>)->Name("BM_EncodePng")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode<EncodeJpeg>)->Name("BM_EncodeJpeg")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode<EncodeBmp>)->Name("BM_EncodeBmp")->Unit(benchmark::kMicrosecond);

// What one graph request costs in drawing and encoding: a fresh bitmap each time.
void BM_DayGraphPng(benchmark::State& state) {
    for (auto _ : state) {
        TBitmap bmp;
        DrawGraph(bmp, kDay);
        benchmark::DoNotOptimize(EncodePng(bmp).size());
    }
}
BENCHMARK(BM_DayGraphPng)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hox

BENCHMARK_MAIN();
