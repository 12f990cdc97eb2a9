// Text on the canvas: metrics at 96 dpi, the cell filled with the brush, the
// glyphs inside it, and drawing from many threads at once.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "graphics/canvas.h"
#include "graphics/font.h"

namespace hox {
namespace {

TEST(TextTest, PointSizesBecomeGdiPixelHeights) {
    EXPECT_EQ(FontPixelSize(9), 12);
    EXPECT_EQ(FontPixelSize(6), 8);
    EXPECT_EQ(FontPixelSize(8), 11);
    EXPECT_EQ(FontPixelSize(0), 1);
    EXPECT_EQ(FontPixelSize(INT_MAX), kMaxFontPixels);
}

TEST(TextTest, TextHeightIsTheCellOfDejaVuSans) {
    TBitmap bmp(1, 1);
    bmp.Font.Size = 9;
    EXPECT_EQ(bmp.TextHeight("99:99:99"), 15);
    EXPECT_EQ(bmp.TextHeight(""), 15);
    bmp.Font.Size = 6;
    EXPECT_EQ(bmp.TextHeight("99:99:99"), 10);
}

TEST(TextTest, WidthIsTheSumOfTheCharacters) {
    TBitmap bmp(1, 1);
    bmp.Font.Size = 9;
    EXPECT_EQ(bmp.TextWidth(""), 0);
    const int digit = bmp.TextWidth("9");
    EXPECT_GT(digit, 3);
    EXPECT_EQ(bmp.TextWidth("99:99:99"), 6 * digit + 2 * bmp.TextWidth(":"));
    EXPECT_EQ(bmp.TextWidth("Wert °C"), bmp.TextWidth("Wert ") + bmp.TextWidth("°C"));
    bmp.Font.Size = 6;
    EXPECT_LT(bmp.TextWidth("9"), digit);
}

// Each malformed sequence counts as one U+FFFD for its longest valid beginning.
TEST(TextTest, MalformedUtf8IsDrawnAsReplacementCharacters) {
    struct TCase {
        const char* Text;
        const char* SameAs;
    };
    const char* const r = "\xEF\xBF\xBD";
    const std::string rr = std::string(r) + r;
    const std::string rrr = rr + r;
    const std::string rrrr = rrr + r;
    const TCase cases[] = {
        {"\xC3(", "\xEF\xBF\xBD("},          // lead byte without continuation
        {"a\xE2\x82", "a\xEF\xBF\xBD"},      // cut short: one replacement
        {"\xF0\x9F\x98", r},                 // cut short four-byte form
        {"\xC0\xAF", rr.c_str()},            // overlong
        {"\xED\xA0\x80", rrr.c_str()},       // surrogate
        {"\xF4\x90\x80\x80", rrrr.c_str()},  // above U+10FFFF
    };
    TBitmap bmp(40, 20);
    bmp.Font.Size = 9;
    ASSERT_GT(bmp.TextWidth(r), 0);
    for (const TCase& c : cases) {
        EXPECT_EQ(bmp.TextWidth(c.Text), bmp.TextWidth(c.SameAs)) << c.Text;
        bmp.TextOut(0, 0, c.Text);
    }
}

// Text on a red ground with a green brush and black glyphs: the cell is green
// or green blended toward black, with dark glyph pixels. Outside the cell the
// brush leaves no trace; only the ink of a glyph may reach a pixel beyond it.
TEST(TextTest, TextOutFillsItsCellWithTheBrushAndDrawsGlyphsInside) {
    struct TCase {
        int Size;
        const char* Text;
    };
    for (const TCase& c :
         {TCase{9, "55  \xC2\xB0"}, TCase{6, "12:34:56"}, TCase{9, "Temp (8640)"}}) {
        TBitmap bmp(120, 30);
        bmp.Brush.Color = clRed;
        bmp.Pen.Color = clRed;
        bmp.Rectangle(0, 0, 120, 30);
        bmp.Brush.Color = clLime;
        bmp.Font.Color = clBlack;
        bmp.Font.Size = c.Size;
        const int x = 7, y = 5;
        const int w = bmp.TextWidth(c.Text), h = bmp.TextHeight(c.Text);
        bmp.TextOut(x, y, c.Text);
        int dark = 0;
        for (int py = 0; py < bmp.Height(); ++py) {
            for (int px = 0; px < bmp.Width(); ++px) {
                const TColor p = bmp.Pixel(px, py);
                if (px >= x && px < x + w && py >= y && py < y + h) {
                    ASSERT_EQ(p & 0xFF00FF, 0u) << c.Text << " at " << px << "," << py;
                    dark += ((p >> 8) & 0xFF) < 64;
                } else {
                    ASSERT_EQ(p & 0xFFFF00, 0u) << c.Text << " at " << px << "," << py;
                }
            }
        }
        EXPECT_GT(dark, 10) << c.Text;
    }
}

TEST(TextTest, FontAndBrushInNoneLeaveTheGround) {
    TBitmap bmp(60, 20);
    bmp.Brush.Color = clRed;
    bmp.Rectangle(0, 0, 60, 20);
    bmp.Font.Size = 9;
    bmp.Brush.Color = clNone;
    bmp.Font.Color = clNone;
    bmp.TextOut(2, 2, "Kessel");
    for (int y = 1; y < 19; ++y) {
        for (int x = 1; x < 59; ++x) {
            ASSERT_EQ(bmp.Pixel(x, y), clRed);
        }
    }
}

TEST(TextTest, TextFarOutsideTheBitmapChangesNothing) {
    TBitmap bmp(10, 10);
    bmp.Brush.Color = clBlack;
    for (int pos : {INT_MIN, -1000, 1000, INT_MAX}) {
        bmp.TextOut(pos, 0, "Vorlauf 55");
        bmp.TextOut(0, pos, "Vorlauf 55");
        bmp.TextOut(pos, pos, "Vorlauf 55");
    }
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(bmp.Pixel(x, y), clWhite);
        }
    }
}

// Many request threads draw labels at once, at sizes that nothing has drawn
// before, so they fill the glyph cache together; every picture must have the
// pixels that a single thread draws afterwards.
TEST(TextTest, ConcurrentDrawingGivesTheSamePixels) {
    const auto draw = [](int size) {
        TBitmap bmp(260, 30);
        bmp.Font.Color = clBlue;
        bmp.Font.Size = size;
        bmp.TextOut(2, 2, "Kessel 71 \xC2\xB0 \xC3\xA4\xC3\xB6\xC3\xBC\xE2\x82\xAC 12:34:56");
        return bmp;
    };
    constexpr int kThreads = 6;
    constexpr int kFirstSize = 10;  // 10..15 pt: used by no other test
    std::vector<std::vector<TBitmap>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kThreads; ++i) {
                drawn[t].push_back(draw(kFirstSize + (t + i) % kThreads));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kThreads; ++i) {
            const TBitmap reference = draw(kFirstSize + (t + i) % kThreads);
            const TBitmap& bmp = drawn[t][i];
            int mismatches = 0;
            for (int y = 0; y < bmp.Height(); ++y) {
                for (int x = 0; x < bmp.Width(); ++x) {
                    mismatches += bmp.Pixel(x, y) != reference.Pixel(x, y);
                }
            }
            EXPECT_EQ(mismatches, 0) << "thread " << t << ", picture " << i;
        }
    }
}

}  // namespace
}  // namespace hox
