// Graph rendering on day files in a temporary directory: the fixed parts of
// the layout checked pixel by pixel, labels compared with the same text drawn
// alone, curve points where the scale formula puts them, and the failures.
#include "graphs/render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "logging/log_thread.h"
#include "os/errors.h"
#include "support/day_files.h"

namespace hox {
namespace {

constexpr TColor kBack = clWhite;
const TDateTime kDay = EncodeDate(2023, 3, 15);
const TDateTime kDayEnd = kDay + EncodeTime(23, 59, 59, 0);

// The layout that the rules give for a picture, measured with the canvas's own font.
struct TLayout {
    int W, H, LW, TH, LH;
    int left, top, right, bottom;

    TLayout(int width, int height, const std::string& topLabel, bool legend) {
        TBitmap probe(1, 1);
        probe.Font.Size = 9;
        LW = probe.TextWidth(topLabel);
        probe.Font.Size = 6;
        TH = probe.TextHeight("99:99:99");
        W = width;
        H = height;
        LH = legend ? 30 : 0;
        left = LW + 30;
        top = 20;
        right = W - 10;
        bottom = H - TH - 30 - LH;
    }
    int LevelY(int i) const { return bottom - static_cast<int>((bottom - top) / 10.0L * i); }
    int PositionX(int i) const { return left + static_cast<int>((right - left) / 10.0L * i); }
};

class GraphRenderTest : public DayFilesTest {
  protected:
    TCurve& AddGraph(int32_t mindex, TColor color, long double max,
                     const std::string& name = "Kessel", const std::string& unit = " °") {
        TCurve* graph = FGraphs.Add();
        graph->SetMIndex(mindex);
        graph->SetColor(color);
        graph->SetMax(max);
        graph->SetName(name);
        graph->SetUnit(unit);
        return *graph;
    }

    std::unique_ptr<TBitmap> Render(int width, int height, bool legend = false,
                                    TDateTime start = kDay, TDateTime end = kDayEnd,
                                    int scaleCurve = -1) {
        return GetGraphBitmap({.ProgramDir = FDir,
                               .Width = width,
                               .Height = height,
                               .BackColor = kBack,
                               .Start = start,
                               .End = end,
                               .ScaleCurve = scaleCurve,
                               .Legend = legend},
                              FGraphs);
    }

    // A sample every ten minutes of kDay with the given values.
    std::vector<std::pair<TDateTime, double>> Samples(const std::vector<double>& values) {
        std::vector<std::pair<TDateTime, double>> samples;
        for (size_t i = 0; i < values.size(); ++i) {
            samples.emplace_back(kDay + EncodeTime(static_cast<int>(i / 6), (i % 6) * 10, 0, 0),
                                 values[i]);
        }
        return samples;
    }

    TCurveList FGraphs;
};

// The text drawn alone in blue on the background, compared with the picture at (x, y).
void ExpectTextAt(const TBitmap& bmp, int x, int y, const std::string& text, int points) {
    TBitmap ref(1, 1);
    ref.Font.Size = points;
    ref.SetSize(ref.TextWidth(text), ref.TextHeight(text));
    ref.Brush.Color = kBack;
    ref.Font.Color = clBlue;
    ref.TextOut(0, 0, text);
    int differing = 0;
    for (int j = 0; j < ref.Height(); ++j) {
        for (int i = 0; i < ref.Width(); ++i) {
            differing += bmp.Pixel(x + i, y + j) != ref.Pixel(i, j);
        }
    }
    EXPECT_EQ(0, differing) << '"' << text << "\" at " << x << "," << y;
}

void ExpectValueLabel(const TBitmap& bmp, const TLayout& l, int i, const std::string& text) {
    TBitmap probe(1, 1);
    probe.Font.Size = 9;
    ExpectTextAt(bmp, 10, l.LevelY(i) - probe.TextHeight(text) / 2, text, 9);
}

TEST_F(GraphRenderTest, FrameAxesAndDottedGrid) {
    WriteDay(5, Samples({10, 20, 30}));
    AddGraph(5, clNone, 100);  // the samples give the time axis; the curve stays invisible
    const auto bmp = Render(400, 300);
    const TLayout l(400, 300, "100  °", false);
    ASSERT_EQ(400, bmp->Width());
    ASSERT_EQ(300, bmp->Height());

    // The black frame is whole: no label runs over it.
    for (int x = 0; x < l.W; ++x) {
        ASSERT_EQ(clBlack, bmp->Pixel(x, 0)) << x;
        ASSERT_EQ(clBlack, bmp->Pixel(x, l.H - 1)) << x;
    }
    for (int y = 0; y < l.H; ++y) {
        ASSERT_EQ(clBlack, bmp->Pixel(0, y)) << y;
        ASSERT_EQ(clBlack, bmp->Pixel(l.W - 1, y)) << y;
    }

    // The plot rectangle: blue outline on x left .. right-1 and y top .. bottom-1.
    for (int y = l.top; y < l.bottom; ++y) {
        ASSERT_EQ(clBlue, bmp->Pixel(l.left, y)) << y;
        ASSERT_EQ(clBlue, bmp->Pixel(l.right - 1, y)) << y;
        ASSERT_EQ(kBack, bmp->Pixel(l.right, y)) << y;
    }
    for (int x = l.left; x < l.right; ++x) {
        ASSERT_EQ(clBlue, bmp->Pixel(x, l.top)) << x;
        ASSERT_EQ(clBlue, bmp->Pixel(x, l.bottom - 1)) << x;
    }
    EXPECT_EQ(kBack, bmp->Pixel(l.left - 1, l.top + 3));

    for (int i = 0; i <= 10; ++i) {
        const int y = l.LevelY(i);
        for (int x = l.left - 15; x < l.left; ++x) {
            ASSERT_EQ(clBlue, bmp->Pixel(x, y)) << "value tick " << i << " at " << x;
        }
        if (i < 10) {  // the top level lies on the rectangle's own edge
            int blue = 0, back = 0;
            for (int x = l.left + 1; x < l.right - 1; ++x) {
                blue += bmp->Pixel(x, y) == clBlue;
                back += bmp->Pixel(x, y) == kBack;
            }
            EXPECT_GT(blue, (l.right - l.left) / 3) << "grid row " << i;
            EXPECT_GT(back, (l.right - l.left) / 3) << "grid row " << i;
            // Halfway between two levels the plot is empty.
            const int between = (y + l.LevelY(i + 1)) / 2;
            EXPECT_EQ(kBack, bmp->Pixel(l.left + 1, between)) << i;
        }
        for (int y2 = l.bottom + 1; y2 <= l.bottom + 15; ++y2) {
            ASSERT_EQ(clBlue, bmp->Pixel(l.PositionX(i), y2)) << "time tick " << i;
        }
        EXPECT_EQ(kBack, bmp->Pixel(l.PositionX(i), l.bottom + 16)) << "time tick " << i;
    }
}

TEST_F(GraphRenderTest, CurvePointsFollowTheScale) {
    // Within the scale, above it (drawn above the plot) and below 0 (lowest row).
    const std::vector<double> values = {0, 12.5, 50, 99, 105, -20, 75, 30, 60, 40};
    WriteDay(5, Samples(values));
    TCurve& graph = AddGraph(5, clRed, 100);
    const auto bmp = Render(600, 400);
    const TLayout l(600, 400, "100  °", false);
    EXPECT_EQ(10, graph.ValueCount());

    const long double scaleY = (l.bottom - l.top) / 100.0L;
    const long double stepX = (l.right - l.left) / 10.0L;
    std::vector<std::pair<int, int>> points;
    for (size_t j = 0; j < values.size(); ++j) {
        const int x = l.left + static_cast<int>(stepX * j);
        const int y = std::min(l.bottom - static_cast<int>(scaleY * values[j]), l.bottom - 1);
        points.emplace_back(x, y);
    }
    EXPECT_EQ(l.bottom - 1, points[0].second);
    EXPECT_EQ(l.bottom - 1, points[5].second);
    EXPECT_LT(points[4].second, l.top);
    for (size_t j = 0; j + 1 < points.size(); ++j) {
        EXPECT_EQ(clRed, bmp->Pixel(points[j].first, points[j].second)) << "point " << j;
    }
    // The polyline stops short of its last point, which is left as it was.
    EXPECT_EQ(kBack, bmp->Pixel(points.back().first, points.back().second));
}

TEST_F(GraphRenderTest, AutomaticMaximumIsElevenTenthsOfTheLargestValue) {
    WriteDay(5, Samples({20, 50, 10}));
    AddGraph(5, clRed, -1);
    const auto bmp = Render(500, 300);
    const TLayout l(500, 300, "55  °", false);
    EXPECT_EQ(clBlue, bmp->Pixel(l.left, l.top + 5));
    EXPECT_EQ(kBack, bmp->Pixel(l.left - 1, l.top + 5));
    ExpectValueLabel(*bmp, l, 10, "55  °");
    ExpectValueLabel(*bmp, l, 9, "49  °");  // Trunc(49.5)
    ExpectValueLabel(*bmp, l, 1, "5  °");
    ExpectValueLabel(*bmp, l, 0, "0  °");
}

TEST_F(GraphRenderTest, TimeLabelsAreTheTimesAtElevenSamplePositions) {
    WriteDay(5, Samples({1, 2, 3}));  // 00:00, 00:10, 00:20
    AddGraph(5, clRed, 10, "Kessel", "");
    const auto bmp = Render(1000, 300);
    const TLayout l(1000, 300, "10 ", false);
    TBitmap probe(1, 1);
    probe.Font.Size = 6;
    // Positions Trunc(2 / 10 * i): 0 for i < 5, 1 for i < 10, then 2.
    const char* expected[] = {"00:00:00", "00:00:00", "00:00:00", "00:00:00",
                              "00:00:00", "00:10:00", "00:10:00", "00:10:00",
                              "00:10:00", "00:10:00", "00:20:00"};
    for (int i = 0; i <= 10; ++i) {
        const int width = probe.TextWidth(expected[i]);
        const int x = std::min(l.PositionX(i) - width / 2, l.W - 1 - width);
        ExpectTextAt(*bmp, x, l.bottom + 20, expected[i], 6);
    }
}

TEST_F(GraphRenderTest, NarrowPicturesLeaveOutTimeLabelsThatWouldOverlap) {
    WriteDay(5, Samples({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));  // 00:00 .. 01:40
    AddGraph(5, clRed, 10, "Kessel", "");
    const auto bmp = Render(400, 200);
    const TLayout l(400, 200, "10 ", false);
    TBitmap probe(1, 1);
    probe.Font.Size = 6;
    const int width = probe.TextWidth("00:00:00");
    const int step = l.PositionX(1) - l.PositionX(0);
    ASSERT_GT(width, step) << "labels at every position would overlap";
    ASSERT_LE(width + 4, 2 * step - 1) << "every other label fits";
    // Every other label, each whole; the last one moved left to stay inside the frame.
    const char* times[] = {"00:00:00", "00:20:00", "00:40:00", "01:00:00", "01:20:00", "01:40:00"};
    for (int k = 0; k < 6; ++k) {
        const int x = std::min(l.PositionX(2 * k) - width / 2, l.W - 1 - width);
        ExpectTextAt(*bmp, x, l.bottom + 20, times[k], 6);
    }
}

TEST_F(GraphRenderTest, LegendSwatchesAndPlotHeight) {
    WriteDay(5, Samples({10, 20, 30}));
    WriteDay(6, Samples({5, 6}));
    AddGraph(5, clRed, 100, "Kessel");
    AddGraph(6, clGreen, 100, "Puffer");
    const auto bmp = Render(500, 300, true);
    const TLayout l(500, 300, "100  °", true);
    for (int x = l.left; x < l.right; ++x) {
        ASSERT_EQ(clBlue, bmp->Pixel(x, l.bottom - 1)) << x;
    }

    TBitmap probe(1, 1);
    probe.Font.Size = 6;
    const int second = 28 + probe.TextWidth("Kessel (3)") + 5;
    for (const auto& [x0, color] : {std::pair{0, clRed}, std::pair{second, clGreen}}) {
        for (int y = l.H - 27; y <= l.H - 8; ++y) {
            for (int x = x0 + 5; x <= x0 + 24; ++x) {
                ASSERT_EQ(color, bmp->Pixel(x, y)) << x << "," << y;
            }
        }
        EXPECT_NE(color, bmp->Pixel(x0 + 25, l.H - 20));
        EXPECT_NE(color, bmp->Pixel(x0 + 15, l.H - 28));
        EXPECT_NE(color, bmp->Pixel(x0 + 15, l.H - 7));
    }
    ExpectTextAt(*bmp, 28, l.H - 25, "Kessel (3)", 6);
    ExpectTextAt(*bmp, second + 28, l.H - 25, "Puffer (2)", 6);

    // Without the legend the plot reaches 30 pixels further down.
    const auto plain = Render(500, 300, false);
    for (int x = l.left; x < l.right; ++x) {
        ASSERT_EQ(clBlue, plain->Pixel(x, l.bottom + 29)) << x;
    }
}

TEST_F(GraphRenderTest, SecondCurveUsesItsOwnSamplesAcrossTheWidth) {
    WriteDay(5, Samples({10, 10, 10, 10}));
    WriteDay(6, Samples({80, 80}));
    AddGraph(5, clRed, 100);
    TCurve& second = AddGraph(6, clGreen, 100);
    const auto bmp = Render(600, 400);
    const TLayout l(600, 400, "100  °", false);
    EXPECT_EQ(2, second.ValueCount());
    const int y = l.bottom - static_cast<int>((l.bottom - l.top) / 100.0L * 80);
    const int halfway = l.left + (l.right - l.left) / 2;
    EXPECT_EQ(clGreen, bmp->Pixel(l.left, y));
    EXPECT_EQ(clGreen, bmp->Pixel(halfway - 1, y));
    EXPECT_NE(clGreen, bmp->Pixel(halfway + 1, y));
}

TEST_F(GraphRenderTest, YIndexPicksTheScaleButNotTheUnit) {
    WriteDay(5, Samples({10, 20}));
    WriteDay(6, Samples({10, 20}));
    AddGraph(5, clRed, 100, "Kessel", " °");
    AddGraph(6, clGreen, 50, "Drehzahl", " U/Min");
    const auto bmp = Render(600, 400, false, kDay, kDayEnd, 1);
    const TLayout l(600, 400, "50  °", false);
    EXPECT_EQ(clBlue, bmp->Pixel(l.left, l.top + 5));
    ExpectValueLabel(*bmp, l, 10, "50  °");
    // Both curves are drawn against 50: a value of 10 is a fifth of the height.
    const int y = l.bottom - static_cast<int>((l.bottom - l.top) / 50.0L * 10);
    EXPECT_EQ(clGreen, bmp->Pixel(l.left, y));

    // A position outside the list means the first curve's rule.
    const auto outside = Render(600, 400, false, kDay, kDayEnd, 7);
    ExpectValueLabel(*outside, TLayout(600, 400, "100  °", false), 10, "100  °");
}

TEST_F(GraphRenderTest, EndBeforeStartDrawsAxesOnly) {
    WriteDay(5, Samples({10, 20, 30}));
    TCurve& graph = AddGraph(5, clRed, 100);
    const auto bmp = Render(400, 300, true, kDayEnd, kDay);
    const TLayout l(400, 300, "100  °", true);
    EXPECT_EQ(0, graph.ValueCount());
    ExpectValueLabel(*bmp, l, 10, "100  °");
    for (int y = l.bottom + 1; y < l.H - l.LH; ++y) {
        for (int x = l.left - 20; x < l.right + 5; ++x) {
            ASSERT_EQ(kBack, bmp->Pixel(x, y)) << "no time axis at " << x << "," << y;
        }
    }
    ExpectTextAt(*bmp, 28, l.H - 25, "Kessel (0)", 6);
}

TEST_F(GraphRenderTest, Failures) {
    EXPECT_THROW(Render(400, 300), ERangeError);  // no curve

    // The first curve has no samples, so the automatic maximum is 0, and the
    // second curve has samples to draw.
    WriteDay(6, Samples({5, 6}));
    AddGraph(5, clRed, -1);
    AddGraph(6, clGreen, 100);
    try {
        Render(400, 300);
        FAIL() << "no error";
    } catch (const EError& e) {
        EXPECT_STREQ("Division by zero", e.what());
    }
    // Without any sample to draw a maximum of 0 is harmless.
    FGraphs.Items(1)->SetMIndex(7);
    const auto bmp = Render(400, 300);
    ExpectValueLabel(*bmp, TLayout(400, 300, "0  °", false), 10, "0  °");

    EXPECT_THROW(Render(-1, 300), ERangeError);
    EXPECT_THROW(Render(100000, 100000), ERangeError);
}

}  // namespace
}  // namespace hox
