// GetGraphBitmap: the layout of a history graph and the reading of its curves
// from the day files. All scale arithmetic is done in long double, the
// extended precision the layout rules are stated in.
#include "graphs/render.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "graphs/samples.h"
#include "os/errors.h"

namespace hox {

namespace {

// Pixel coordinates are kept within this; the canvas clips what lies outside.
constexpr int kFarPixel = 1 << 30;

constexpr TColor kAxisColor = clBlue;
constexpr int kValueFontSize = 9;
constexpr int kTimeFontSize = 6;
constexpr int kLegendHeight = 30;
constexpr int kSteps = 10;    // the axes have kSteps + 1 levels and positions
constexpr int kLabelGap = 4;  // least blank between two time labels

struct TPlotArea {
    int Left, Top, Right, Bottom;
};

// Trunc for pixel coordinates: toward zero, within +-kFarPixel (NaN goes to
// -kFarPixel, which every caller maps off the image or onto a clamped row).
// A curve truncates twice per sample, and an x87 long double truncation
// switches the rounding mode twice each time; the truncation of the nearest
// double does not, and is off by one only where that rounding reached the
// next whole number away from zero, which the comparison in long double mends.
int TruncPixel(long double v) {
    if (!(v > -kFarPixel)) {
        return -kFarPixel;
    }
    if (v > kFarPixel) {
        return kFarPixel;
    }
    int whole = static_cast<int>(static_cast<double>(v));
    if (v >= 0 && whole > v) {
        --whole;
    } else if (v < 0 && whole < v) {
        ++whole;
    }
    return whole;
}

// Trunc for labels: the whole number toward zero in decimal, of any size.
std::string TruncText(long double v) {
    if (!std::isfinite(v)) {
        throw EError("Invalid floating point operation");
    }
    const long double whole = std::trunc(v) + 0.0L;  // no "-0"
    const int size = std::snprintf(nullptr, 0, "%.0Lf", whole);
    std::string text(static_cast<size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.0Lf", whole);
    return text;
}

long double ScaleMaximum(const TCurveList& graphs, int scaleCurve, double firstMaxValue) {
    if (scaleCurve >= 0 && scaleCurve < graphs.Count()) {
        return graphs.Items(scaleCurve)->Max();
    }
    const long double firstMax = graphs.Items(0)->Max();
    if (firstMax <= -1) {
        const long double m = firstMaxValue;
        return m + m / 10;
    }
    return firstMax;
}

// The times of the samples at the eleven evenly spaced positions of the list.
class TLabelTimes final : public TSampleVisitor {
  public:
    explicit TLabelTimes(const TGraphSamples& samples) {
        for (int i = 0; i <= kSteps; ++i) {
            FPositions[i] =
                static_cast<int64_t>((samples.Count() - 1) / static_cast<long double>(kSteps) * i);
        }
        samples.Walk(*this);
    }

    const std::array<TDateTime, kSteps + 1>& Times() const { return FTimes; }

    // A run without a labelled position.
    bool TakeRun(int64_t j, int64_t n) const override {
        const auto next = std::lower_bound(FPositions.begin(), FPositions.end(), j);
        return next == FPositions.end() || *next >= j + n;
    }
    bool Run(int64_t, const TSampleBlock&) override { return FNext <= kSteps; }
    bool Sample(int64_t j, const TGraphSample& s) override {
        while (FNext <= kSteps && FPositions[FNext] == j) {
            FTimes[FNext++] = s.Time;
        }
        return FNext <= kSteps;
    }

  private:
    std::array<int64_t, kSteps + 1> FPositions{};  // in ascending order
    std::array<TDateTime, kSteps + 1> FTimes{};
    int FNext = 0;  // the first position not reached yet
};

// Ticks, dotted grid and labels of both axes, level by level.
void DrawAxes(TBitmap& c, const TPlotArea& plot, long double max, const std::string& unit,
              const TGraphSamples& samples) {
    const long double stepY = static_cast<long double>(plot.Bottom - plot.Top) / kSteps;
    const long double stepX = static_cast<long double>(plot.Right - plot.Left) / kSteps;
    const bool timeAxis = samples.Count() > 0;
    std::array<TDateTime, kSteps + 1> times{};
    if (timeAxis) {
        times = TLabelTimes(samples).Times();
    }
    int64_t nextLabelX = INT64_MIN;
    for (int i = 0; i <= kSteps; ++i) {
        const int y = plot.Bottom - TruncPixel(i * stepY);
        const int x = plot.Left + TruncPixel(i * stepX);
        c.Pen.Style = TPenStyle::psSolid;
        c.MoveTo(plot.Left - 15, y);
        c.LineTo(plot.Left, y);
        c.Pen.Style = TPenStyle::psDot;
        c.MoveTo(plot.Left, y);
        c.LineTo(plot.Right, y);

        c.Font.Size = kValueFontSize;
        const std::string value = TruncText(max / kSteps * i) + " " + unit;
        c.TextOut(10, y - c.TextHeight(value) / 2, value);

        if (timeAxis) {
            c.Pen.Style = TPenStyle::psSolid;
            c.MoveTo(x, plot.Bottom + 15);
            c.LineTo(x, plot.Bottom);
            c.Font.Size = kTimeFontSize;
            const std::string time = FormatDateTime("hh:nn:ss", times[i]);
            const int width = c.TextWidth(time);
            // Centred on its tick, but kept inside the frame; a label that
            // would run into the one before it is left out, so that narrow
            // pictures show every other time instead of an unreadable row.
            const int64_t labelX = std::min<int64_t>(x - width / 2, c.Width() - 1 - width);
            if (labelX >= nextLabelX) {
                c.TextOut(static_cast<int>(labelX), plot.Bottom + 20, time);
                nextLabelX = labelX + width + kLabelGap;
            }
        }
    }
}

// One polyline through every sample, in the curve's colour. A month has
// hundreds of samples per pixel column, and drawing them one by one cost more
// than reading them. Each step of a one-pixel line sets its pixels up to, not
// including, its end; so the steps within one column together with the first
// pixel of the line that leaves it set exactly the rows between the column's
// highest and lowest sample, and a row follows the value monotonically: per
// column only its first, last, least and greatest value are needed, which a
// run of samples within one column gives from its summary. The last column
// has no line leaving it and is drawn step by step.
class TCurveDrawer final : public TSampleVisitor {
  public:
    TCurveDrawer(TBitmap& c, const TPlotArea& plot, long double max, const TGraphSamples& samples)
        : FC(c),
          FPlot(plot),
          FScaleY((plot.Bottom - plot.Top) / max),
          FCount(samples.Count()),
          FStepX((plot.Right - plot.Left) / static_cast<long double>(FCount)),
          FLastX(ColumnOf(FCount - 1)) {}

    // Draws what is left after the walk.
    void Finish() {
        if (FX != FLastX) {
            DrawColumn();
        }
    }

    // A run within one column, but not the last.
    bool TakeRun(int64_t j, int64_t n) const override {
        const int x = ColumnOf(j);
        return x != FLastX && ColumnOf(j + n - 1) == x;
    }

    bool Run(int64_t j, const TSampleBlock& run) override {
        if (j == FColumnEnd) {
            StartColumn(j, run.First);
        }
        FLeast = std::min(FLeast, run.Min);
        FGreatest = std::max(FGreatest, run.Max);
        FLast = run.Last;
        return true;
    }

    bool Sample(int64_t j, const TGraphSample& s) override {
        if (j == FColumnEnd) {
            StartColumn(j, s.Value);
        } else if (FX != FLastX) {
            FLeast = std::min(FLeast, s.Value);
            FGreatest = std::max(FGreatest, s.Value);
            FLast = s.Value;
        } else {
            FC.LineTo(FX, RowOf(s.Value));
            FLast = s.Value;
        }
        return true;
    }

  private:
    int ColumnOf(int64_t j) const { return FPlot.Left + TruncPixel(FStepX * j); }

    int RowOf(double value) const {
        return std::min(FPlot.Bottom - TruncPixel(FScaleY * value), FPlot.Bottom - 1);
    }

    // The first sample after j0 that lies in another column than x0, or count.
    int64_t NextColumn(int64_t j0, int x0) const {
        int64_t j = j0 + 1;
        if (FStepX > 0) {
            const long double guess = std::ceil((x0 + 1 - FPlot.Left) / FStepX);
            if (guess > j) {
                j = guess < FCount ? static_cast<int64_t>(guess) : FCount;
            }
            while (j > j0 + 1 && ColumnOf(j - 1) != x0) {
                --j;
            }
        }
        while (j < FCount && ColumnOf(j) == x0) {
            ++j;
        }
        return j;
    }

    void DrawColumn() {
        const int a = RowOf(FLeast);
        const int b = RowOf(FGreatest);
        FC.MoveTo(FX, std::min(a, b));
        FC.LineTo(FX, std::max(a, b) + 1);
        FC.MoveTo(FX, RowOf(FLast));
    }

    // Sample j, of that value, opens a column: the one before is drawn and
    // the line goes on to the new one.
    void StartColumn(int64_t j, double value) {
        if (j > 0 && FX != FLastX) {
            DrawColumn();
        }
        FX = ColumnOf(j);
        FColumnEnd = NextColumn(j, FX);
        FLeast = FGreatest = value;
        if (j == 0) {
            FC.MoveTo(FX, RowOf(value));
        } else {
            FC.LineTo(FX, RowOf(value));
        }
        FLast = value;
    }

    TBitmap& FC;
    const TPlotArea FPlot;
    const long double FScaleY;
    const int64_t FCount;
    const long double FStepX;
    const int FLastX;
    int FX = 0;  // the column of the samples before FColumnEnd
    int64_t FColumnEnd = 0;
    double FLeast = 0;  // their least, greatest and last value
    double FGreatest = 0;
    double FLast = 0;
};

void DrawCurve(TBitmap& c, const TPlotArea& plot, long double max, TColor color,
               const TGraphSamples& samples) {
    if (max == 0) {
        throw EError("Division by zero");
    }
    c.Pen.Color = color;
    c.Pen.Style = TPenStyle::psSolid;
    TCurveDrawer drawer(c, plot, max, samples);
    samples.Walk(drawer);
    drawer.Finish();
}

int ClampPixel(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -kFarPixel, kFarPixel));
}

// One line of entries at the bottom: a swatch in the curve's colour, then the
// name and the sample count.
void DrawLegend(TBitmap& c, const TCurveList& graphs, TColor backColor, int lh) {
    const int h = c.Height();
    int64_t x = 0;
    for (int g = 0; g < graphs.Count(); ++g) {
        const TCurve& graph = *graphs.Items(g);
        c.Brush.Color = graph.Color();
        c.Pen.Color = graph.Color();
        c.Font.Size = kTimeFontSize;
        c.Rectangle(ClampPixel(x + 5), h - lh + 3, ClampPixel(x + 25), h - lh + 23);
        x += 28;
        c.Brush.Color = backColor;
        const std::string text = graph.Name() + " (" + std::to_string(graph.ValueCount()) + ")";
        c.TextOut(ClampPixel(x), h - lh + 5, text);
        x += c.TextWidth(text) + 5;
    }
}

}  // namespace

std::unique_ptr<TBitmap> GetGraphBitmap(const TGraphRequest& request, TCurveList& curves) {
    if (curves.Count() == 0) {
        throw ERangeError(ListIndexError(0));
    }
    auto bitmap = std::make_unique<TBitmap>(request.Width, request.Height);
    TBitmap& c = *bitmap;
    const int w = c.Width();
    const int h = c.Height();
    c.Brush.Color = request.BackColor;
    c.Rectangle(0, 0, w, h);
    c.Pen.Color = kAxisColor;
    c.Font.Color = kAxisColor;
    const int lh = request.Legend ? kLegendHeight : 0;

    const TCurve& first = *curves.Items(0);
    const TGraphSamples firstSamples(request.ProgramDir, first.MIndex(), request.Start,
                                     request.End);
    const long double max = ScaleMaximum(curves, request.ScaleCurve, firstSamples.MaxValue());

    c.Font.Size = kValueFontSize;
    const int lw = c.TextWidth(TruncText(max) + " " + first.Unit());
    c.Font.Size = kTimeFontSize;
    const int th = c.TextHeight("99:99:99");
    const TPlotArea plot{lw + 30, 20, w - 10, h - th - 30 - lh};
    c.Rectangle(plot.Left, plot.Top, plot.Right, plot.Bottom);
    DrawAxes(c, plot, max, first.Unit(), firstSamples);

    for (int g = 0; g < curves.Count(); ++g) {
        TCurve& graph = *curves.Items(g);
        std::unique_ptr<TGraphSamples> own;
        if (g > 0) {
            own = std::make_unique<TGraphSamples>(request.ProgramDir, graph.MIndex(), request.Start,
                                                  request.End);
        }
        const TGraphSamples& samples = own ? *own : firstSamples;
        graph.SetValueCount(static_cast<int32_t>(std::min<int64_t>(samples.Count(), INT32_MAX)));
        if (samples.Count() > 0) {
            DrawCurve(c, plot, max, graph.Color(), samples);
        }
    }

    if (request.Legend) {
        DrawLegend(c, curves, request.BackColor, lh);
    }
    return bitmap;
}

}  // namespace hox
