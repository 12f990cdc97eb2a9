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
std::array<TDateTime, kSteps + 1> TimeLabelTimes(const TGraphSamples& samples) {
    std::array<int64_t, kSteps + 1> positions{};
    for (int i = 0; i <= kSteps; ++i) {
        positions[i] =
            static_cast<int64_t>((samples.Count() - 1) / static_cast<long double>(kSteps) * i);
    }
    std::array<TDateTime, kSteps + 1> times{};
    int next = 0;
    samples.ForEach([&](int64_t j, const TGraphSample& s) {
        while (next <= kSteps && positions[next] == j) {
            times[next++] = s.Time;
        }
        return next <= kSteps;
    });
    return times;
}

// Ticks, dotted grid and labels of both axes, level by level.
void DrawAxes(TBitmap& c, const TPlotArea& plot, long double max, const std::string& unit,
              const TGraphSamples& samples) {
    const long double stepY = static_cast<long double>(plot.Bottom - plot.Top) / kSteps;
    const long double stepX = static_cast<long double>(plot.Right - plot.Left) / kSteps;
    const bool timeAxis = samples.Count() > 0;
    std::array<TDateTime, kSteps + 1> times{};
    if (timeAxis) {
        times = TimeLabelTimes(samples);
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
// column only its first, last, least and greatest value are needed. The last
// column has no line leaving it and is drawn step by step.
void DrawCurve(TBitmap& c, const TPlotArea& plot, long double max, TColor color,
               const TGraphSamples& samples) {
    if (max == 0) {
        throw EError("Division by zero");
    }
    const long double scaleY = (plot.Bottom - plot.Top) / max;
    const int64_t count = samples.Count();
    const long double stepX = (plot.Right - plot.Left) / static_cast<long double>(count);
    const auto columnOf = [&](int64_t j) { return plot.Left + TruncPixel(stepX * j); };
    const auto rowOf = [&](double value) {
        return std::min(plot.Bottom - TruncPixel(scaleY * value), plot.Bottom - 1);
    };
    // The first sample after j0 that lies in another column than x0, or count.
    const auto nextColumn = [&](int64_t j0, int x0) {
        int64_t j = j0 + 1;
        if (stepX > 0) {
            const long double guess = std::ceil((x0 + 1 - plot.Left) / stepX);
            if (guess > j) {
                j = guess < count ? static_cast<int64_t>(guess) : count;
            }
            while (j > j0 + 1 && columnOf(j - 1) != x0) {
                --j;
            }
        }
        while (j < count && columnOf(j) == x0) {
            ++j;
        }
        return j;
    };
    const int lastX = columnOf(count - 1);
    c.Pen.Color = color;
    c.Pen.Style = TPenStyle::psSolid;

    int x = 0;  // the column of the samples before columnEnd
    int64_t columnEnd = 0;
    double least = 0;  // their least, greatest and last value
    double greatest = 0;
    double last = 0;
    const auto drawColumn = [&] {
        const int a = rowOf(least);
        const int b = rowOf(greatest);
        c.MoveTo(x, std::min(a, b));
        c.LineTo(x, std::max(a, b) + 1);
        c.MoveTo(x, rowOf(last));
    };
    samples.ForEach([&](int64_t j, const TGraphSample& s) {
        if (j == columnEnd) {
            if (j > 0 && x != lastX) {
                drawColumn();
            }
            x = columnOf(j);
            columnEnd = nextColumn(j, x);
            least = greatest = s.Value;
        } else if (x != lastX) {
            least = std::min(least, s.Value);
            greatest = std::max(greatest, s.Value);
            last = s.Value;
            return true;
        }
        if (j == 0) {
            c.MoveTo(x, rowOf(s.Value));
        } else {
            c.LineTo(x, rowOf(s.Value));
        }
        last = s.Value;
        return true;
    });
    if (x != lastX) {
        drawColumn();
    }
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
