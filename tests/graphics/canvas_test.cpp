// Pixel rules of the canvas: sizes, rectangles, lines, the dotted pen,
// clipping and colour values.
#include "graphics/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "os/errors.h"

namespace hox {
namespace {

using TArt = std::vector<std::string>;

// The bitmap as text, one string per row: '.' white, '#' black, 'r' red, '?' other.
TArt ToArt(const TBitmap& bmp) {
    // Each pixel is read through Pixel, so the art has Height strings of Width characters each,
    // and a bitmap with no rows gives an empty vector.
    TArt art;
    for (int y = 0; y < bmp.Height(); ++y) {
        std::string row;
        for (int x = 0; x < bmp.Width(); ++x) {
            const TColor c = bmp.Pixel(x, y);
            // Any colour other than the three named ones, such as a blended colour, shows as '?',
            // so an expectation without '?' also asserts that nothing else was drawn.
            row += c == clWhite ? '.' : c == clBlack ? '#' : c == clRed ? 'r' : '?';
        }
        art.push_back(row);
    }
    return art;
}

// The art shows Rectangle on a new bitmap: a black pen outline and a white brush inside. The right
// and bottom edges fall on x = 4 and y = 3, one less than the 5 and 4 passed.
TEST(CanvasTest, NewBitmapIsWhiteWithBlackSolidPenAndWhiteBrush) {
    TBitmap bmp(5, 4);
    EXPECT_EQ(bmp.Width(), 5);
    EXPECT_EQ(bmp.Height(), 4);
    EXPECT_EQ(bmp.Pen.Color, clBlack);
    EXPECT_EQ(bmp.Pen.Style, TPenStyle::psSolid);
    EXPECT_EQ(bmp.Brush.Color, clWhite);
    bmp.Rectangle(0, 0, 5, 4);
    EXPECT_EQ(ToArt(bmp), (TArt{"#####", "#...#", "#...#", "#####"}));
}

TEST(CanvasTest, SizesOutsideTheLimitsAreRefusedAndChangeNothing) {
    struct TCase {
        int Width, Height;
    };
    // Every case here must throw ERangeError. The kMaxSide by kMaxSide case passes the check on
    // each side, so the limit must also be checked on the pixel count. INT_MAX squared does not
    // fit in an int.
    const TCase bad[] = {
        {-1, 10},
        {10, -1},
        {TBitmap::kMaxSide + 1, 1},
        {1, TBitmap::kMaxSide + 1},
        {TBitmap::kMaxSide, TBitmap::kMaxSide},  // each side fine, too many pixels
        {INT_MAX, INT_MAX},
    };
    // A fresh 3x2 bitmap per case shows that a refused SetSize keeps the old size.
    for (const TCase& c : bad) {
        TBitmap bmp(3, 2);
        EXPECT_THROW(bmp.SetSize(c.Width, c.Height), ERangeError) << c.Width << "x" << c.Height;
        EXPECT_EQ(bmp.Width(), 3);
        EXPECT_EQ(bmp.Height(), 2);
    }
    // The height is kMaxPixels / kMaxSide rounded down, so kMaxSide times it stays within
    // kMaxPixels. This is the largest shape with that width, and it must be accepted.
    TBitmap largest;
    largest.SetSize(TBitmap::kMaxSide, TBitmap::kMaxPixels / TBitmap::kMaxSide);
    EXPECT_EQ(largest.Height(), TBitmap::kMaxPixels / TBitmap::kMaxSide);
    // On a 0x0 bitmap, corners and pen positions outside it must not throw, and the size stays 0.
    TBitmap empty(0, 0);
    empty.Rectangle(-5, -5, 5, 5);
    empty.MoveTo(-3, -3);
    empty.LineTo(3, 3);
    EXPECT_EQ(empty.Width(), 0);
}

// After a black fill, the bitmap grows to 4x3 in two steps. The old pixels keep their coordinates,
// and the new column and row are white. Shrinking to 2x1 keeps the top-left corner.
TEST(CanvasTest, ResizingKeepsOverlapAndAddsWhite) {
    TBitmap bmp(3, 2);
    bmp.Brush.Color = clBlack;
    bmp.Rectangle(0, 0, 3, 2);
    bmp.SetWidth(4);
    bmp.SetHeight(3);
    EXPECT_EQ(ToArt(bmp), (TArt{"###.", "###.", "...."}));
    bmp.SetSize(2, 1);
    EXPECT_EQ(ToArt(bmp), (TArt{"##"}));
}

TEST(CanvasTest, PixelOutsideTheBitmapThrows) {
    TBitmap bmp(2, 2);
    // x = 2 equals Width, one past the last column, and y = -1 is before the first row, so both
    // axes are checked.
    EXPECT_THROW(bmp.Pixel(2, 0), ERangeError);
    EXPECT_THROW(bmp.Pixel(0, -1), ERangeError);
}

TEST(CanvasTest, RectangleCoversX1ToX2MinusOne) {
    struct TCase {
        const char* Name;
        int X1, Y1, X2, Y2;
        TArt Expected;
    };
    // X2 and Y2 are exclusive. For example, (1,1)-(5,4) outlines columns 1..4 and rows 1..3,
    // leaving a red interior at columns 2..3, row 2. Swapped corners give the same picture. X1 ==
    // X2 draws nothing. Over the edges, only the top edge at row 2 lies inside. The far-out
    // outline lies wholly outside, so the brush fills every pixel.
    const TCase cases[] = {
        {"inside", 1, 1, 5, 4, {"......", ".####.", ".#rr#.", ".####.", "......"}},
        {"swapped corners", 5, 4, 1, 1, {"......", ".####.", ".#rr#.", ".####.", "......"}},
        {"one pixel", 2, 2, 3, 3, {"......", "......", "..#...", "......", "......"}},
        {"two by two", 0, 0, 2, 2, {"##....", "##....", "......", "......", "......"}},
        {"empty width", 2, 1, 2, 4, {"......", "......", "......", "......", "......"}},
        {"over the edges", -3, 2, 9, 9, {"......", "......", "######", "rrrrrr", "rrrrrr"}},
        {"far out",
         INT_MIN,
         INT_MIN,
         INT_MAX,
         INT_MAX,
         {"rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr", "rrrrrr"}},
        {"beside the bitmap", 6, 0, 20, 5, {"......", "......", "......", "......", "......"}},
    };
    // Each case starts from a new white 6x5 bitmap with a red brush and the default black pen.
    for (const TCase& c : cases) {
        TBitmap bmp(6, 5);
        bmp.Brush.Color = clRed;
        bmp.Rectangle(c.X1, c.Y1, c.X2, c.Y2);
        EXPECT_EQ(ToArt(bmp), c.Expected) << c.Name;
    }
}

// LineTo colours from the pen position up to the end point, leaving the end point out. For
// example, 'right' (1,1)-(5,1) colours x = 1..4, while 'left' (5,1)-(1,1) colours x = 5..2.
// 'Shallow' (0,0)-(6,2) spreads x = 0..5 over three rows and stops before x = 6.
TEST(CanvasTest, LineLeavesOutItsEndPixel) {
    struct TCase {
        const char* Name;
        int X0, Y0, X1, Y1;
        TArt Expected;
    };
    const TCase cases[] = {
        {"right", 1, 1, 5, 1, {"......", ".####.", "......", "......"}},
        {"left", 5, 1, 1, 1, {"......", "..####", "......", "......"}},
        {"down", 2, 0, 2, 3, {"..#...", "..#...", "..#...", "......"}},
        {"up", 2, 3, 2, 0, {"......", "..#...", "..#...", "..#..."}},
        {"diagonal", 0, 0, 4, 4, {"#.....", ".#....", "..#...", "...#.."}},
        {"anti-diagonal", 4, 0, 0, 4, {"....#.", "...#..", "..#...", ".#...."}},
        {"shallow", 0, 0, 6, 2, {"##....", "..###.", ".....#", "......"}},
        {"steep", 0, 0, 1, 4, {"#.....", "#.....", ".#....", ".#...."}},
        {"zero length", 3, 2, 3, 2, {"......", "......", "......", "......"}},
    };
    for (const TCase& c : cases) {
        TBitmap bmp(6, 4);
        bmp.MoveTo(c.X0, c.Y0);
        bmp.LineTo(c.X1, c.Y1);
        EXPECT_EQ(ToArt(bmp), c.Expected) << c.Name;
        // The pen moves to the end point even when no pixel was drawn, as in 'zero length'.
        EXPECT_EQ(bmp.PenX(), c.X1);
        EXPECT_EQ(bmp.PenY(), c.Y1);
    }
}

// Each segment leaves out its end pixel, and the next one starts there, so every corner is drawn
// once. The last end point, (0,3), stays white.
TEST(CanvasTest, PolylineJoinsWithoutGaps) {
    TBitmap bmp(5, 4);
    bmp.MoveTo(0, 0);
    bmp.LineTo(4, 0);
    bmp.LineTo(4, 3);
    bmp.LineTo(0, 3);
    EXPECT_EQ(ToArt(bmp), (TArt{"#####", "....#", "....#", ".####"}));
}

// Dots land on every second pixel. The line from (0,0) gives x = 0,2,..,8, and the line from (8,3)
// back to (-1,3) gives 8,6,..,0. The solid line afterwards is continuous again.
TEST(CanvasTest, DottedPenLeavesGaps) {
    TBitmap bmp(9, 4);
    bmp.Pen.Style = TPenStyle::psDot;
    bmp.MoveTo(0, 0);
    bmp.LineTo(9, 0);
    bmp.MoveTo(8, 3);
    bmp.LineTo(-1, 3);
    bmp.Pen.Style = TPenStyle::psSolid;
    bmp.MoveTo(0, 1);
    bmp.LineTo(3, 1);
    EXPECT_EQ(ToArt(bmp), (TArt{"#.#.#.#.#", "###......", ".........", "#.#.#.#.#"}));
}

TEST(CanvasTest, DottedRectangleOutline) {
    TBitmap bmp(5, 5);
    bmp.Pen.Style = TPenStyle::psDot;
    // The dotted outline of (0,0)-(5,5) lies on rows and columns 0 and 4. Dots show at the corners
    // and at the middle of each side, (2,0), (0,2), (4,2) and (2,4).
    bmp.Rectangle(0, 0, 5, 5);
    EXPECT_EQ(ToArt(bmp), (TArt{"#.#.#", ".....", "#...#", ".....", "#.#.#"}));
}

// A line drawn into a small bitmap must give exactly the pixels that the same
// line gives inside a larger bitmap, whatever part of it lies outside.
TEST(CanvasTest, ClippedLinesMatchUnclippedLines) {
    // Shifted by 300, every coordinate from -250..280 becomes 50..580, inside the 600x600 bitmap.
    // That bitmap clips nothing, so it serves as the reference.
    constexpr int kSmall = 24;
    constexpr int kOffset = 300;
    // The fixed seed gives the same 2000 lines on every run.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-250, 280);
    for (int round = 0; round < 2000; ++round) {
        const int x0 = coordinate(random), y0 = coordinate(random);
        const int x1 = coordinate(random), y1 = coordinate(random);
        // Odd rounds use the dotted pen, so the position of the dots must also survive clipping.
        const TPenStyle style = round % 2 ? TPenStyle::psDot : TPenStyle::psSolid;
        TBitmap small(kSmall, kSmall);
        small.Pen.Style = style;
        small.MoveTo(x0, y0);
        small.LineTo(x1, y1);
        TBitmap large(2 * kOffset, 2 * kOffset);
        large.Pen.Style = style;
        large.MoveTo(x0 + kOffset, y0 + kOffset);
        large.LineTo(x1 + kOffset, y1 + kOffset);
        for (int y = 0; y < kSmall; ++y) {
            for (int x = 0; x < kSmall; ++x) {
                ASSERT_EQ(small.Pixel(x, y), large.Pixel(x + kOffset, y + kOffset))
                    << "line (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") at " << x
                    << "," << y;
            }
        }
    }
}

TEST(CanvasTest, FarOutLinesDrawOnlyTheirVisiblePart) {
    struct TCase {
        const char* Name;
        int X0, Y0, X1, Y1;
        TArt Expected;
    };
    // Endpoints near INT_MIN and INT_MAX test that clipping neither overflows nor shifts the
    // visible pixels. 'From minus a billion' colours y = 0 and 1 but not its end at y = 2. 'Steep
    // far past' lies on x + y = -1, which misses the bitmap.
    const TCase cases[] = {
        {"up to minus a billion", 1, 2, 1, -1000000000, {".#..", ".#..", ".#..", "...."}},
        {"from minus a billion", 1, -1000000000, 1, 2, {".#..", ".#..", "....", "...."}},
        {"across everything", INT_MIN, 1, INT_MAX, 1, {"....", "####", "....", "...."}},
        {"corner to corner", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {"#...", ".#..", "..#.", "...#"}},
        {"passing by", -1000000000, 5, 1000000000, 6, {"....", "....", "....", "...."}},
        {"steep far past", INT_MAX, INT_MIN, INT_MIN, INT_MAX, {"....", "....", "....", "...."}},
    };
    for (const TCase& c : cases) {
        TBitmap bmp(4, 4);
        bmp.MoveTo(c.X0, c.Y0);
        bmp.LineTo(c.X1, c.Y1);
        EXPECT_EQ(ToArt(bmp), c.Expected) << c.Name;
    }
}

TEST(CanvasTest, ColourValuesDrawAsPlainRgb) {
    struct TCase {
        TColor Color;
        TColor Drawn;
    };
    // In these values red is the low byte, so clRed draws 0x0000FF. Values with clSystemColor set
    // draw a fixed colour per index, and the indexes 25, 31 and 255 draw 0. 0x05ABCDEF draws only
    // its low 24 bits.
    const TCase cases[] = {
        {clRed, 0x0000FF},        {clBlue, 0xFF0000},          {0x123456, 0x123456},
        {clWindow, 0xFFFFFF},     {clWindowText, 0x000000},    {clBtnFace, 0xF0F0F0},
        {clHighlight, 0xD77800},  {clHighlightText, 0xFFFFFF}, {clInfoBk, 0xE1FFFF},
        {clGrayText, 0x6D6D6D},   {clMenuHighlight, 0xFF9933}, {clScrollBar, 0xC8C8C8},
        {clMenuBar, 0xF0F0F0},    {clSystemColor | 25, 0},     {clSystemColor | 31, 0},
        {clSystemColor | 255, 0}, {0x80000005, 0xFFFFFF},      {0x05ABCDEF, 0xABCDEF},
    };
    // The pen and the brush both get the colour, so pixel (0,0) on the outline shows it either
    // way.
    for (const TCase& c : cases) {
        TBitmap bmp(2, 1);
        bmp.Brush.Color = c.Color;
        bmp.Pen.Color = c.Color;
        bmp.Rectangle(0, 0, 2, 1);
        EXPECT_EQ(bmp.Pixel(0, 0), c.Drawn) << std::hex << c.Color;
    }
}

TEST(CanvasTest, NoneDrawsNothingAndDefaultIsTheToolsDefault) {
    TBitmap bmp(4, 3);
    bmp.Brush.Color = clRed;
    bmp.Pen.Color = clRed;
    bmp.Rectangle(0, 0, 4, 3);
    // With clNone for both tools, Rectangle and LineTo leave the red picture untouched.
    bmp.Pen.Color = clNone;
    bmp.Brush.Color = clNone;
    bmp.Rectangle(0, 0, 4, 3);
    bmp.MoveTo(0, 1);
    bmp.LineTo(4, 1);
    EXPECT_EQ(ToArt(bmp), (TArt{"rrrr", "rrrr", "rrrr"}));

    // clDefault gives the tools' colours of a new bitmap: a black outline and a white inside.
    bmp.Pen.Color = clDefault;
    bmp.Brush.Color = clDefault;
    bmp.Rectangle(0, 0, 4, 3);
    EXPECT_EQ(ToArt(bmp), (TArt{"####", "#..#", "####"}));
}

}  // namespace
}  // namespace hox
