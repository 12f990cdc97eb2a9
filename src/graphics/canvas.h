// An RGB bitmap with a GDI-like canvas (pen, brush, font, rectangles, lines,
// text) for the history graphs. Everything drawn is clipped to the bitmap, so
// any coordinates are safe. A bitmap is a plain value owned by whoever made it;
// one thread at a time may use a bitmap, different bitmaps are independent.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace hox {

// Colour value: for plain colours the lowest byte is red, then green, then
// blue, the highest byte 0. A set highest bit marks a system colour whose index
// is the lowest byte; it is drawn as the Windows 10 default of that index
// (indexes above 30 draw black). clNone and clDefault are special (see below);
// any other value draws as its lower three bytes.
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;

constexpr TColor clSystemColor = 0xFF000000;
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// "No colour": a pen, brush or font in clNone paints nothing (no line, no
// fill, no glyphs), so what lies beneath stays visible.
constexpr TColor clNone = 0x1FFFFFFF;
// "The default of the tool": a pen or font in clDefault draws clWindowText
// (black), a brush in clDefault fills clWindow (white).
constexpr TColor clDefault = 0x20000000;

enum class TPenStyle {
    psSolid,
    psDot,  // every other pixel, counted from the start of each line
};

// The pen is always one pixel wide.
struct TPen {
    TColor Color = clBlack;
    TPenStyle Style = TPenStyle::psSolid;
};

// The brush is always solid.
struct TBrush {
    TColor Color = clWhite;
};

// The typeface is fixed (DejaVu Sans, see font.h); Size is in points at 96 dpi.
struct TFont {
    TColor Color = clWindowText;
    int Size = 8;
};

// One pixel as the bitmap stores it.
struct TRgb {
    uint8_t R, G, B;
};

class TBitmap {
  public:
    // Largest bitmap we draw: 64 megapixels (192 MB), so that a request
    // cannot exhaust memory, and a side that JPEG can still encode.
    static constexpr int kMaxSide = 65500;
    static constexpr int64_t kMaxPixels = 64 * 1024 * 1024;

    TBitmap() = default;
    // Throws ERangeError like SetSize.
    TBitmap(int width, int height);

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Resizing keeps the pixels that stay inside and makes new ones white.
    // A negative side or a size above the limits throws ERangeError and leaves
    // the bitmap as it was.
    void SetSize(int width, int height);
    void SetWidth(int width) { SetSize(width, FHeight); }
    void SetHeight(int height) { SetSize(FWidth, height); }

    // Row y (0 = top) as Width() pixels of three bytes: red, green, blue.
    const uint8_t* ScanLine(int y) const { return FPixels.data() + RowOffset(y); }
    // The plain colour value of one pixel; throws ERangeError outside the bitmap.
    TColor Pixel(int x, int y) const;

    TPen Pen;
    TBrush Brush;
    TFont Font;

    // Fills x1..x2-1 by y1..y2-1 with the brush and outlines that area with the
    // pen. Swapped corners are put in order first; an empty area draws nothing.
    void Rectangle(int x1, int y1, int x2, int y2);
    void MoveTo(int x, int y);
    // Draws from the pen position to (x, y) without the pixel at (x, y), then
    // moves the pen position there.
    void LineTo(int x, int y);
    int PenX() const { return FPenX; }
    int PenY() const { return FPenY; }

    // Text drawing throws EError when no font can be found (font.h). TextOut
    // fills the text's cell (TextWidth x TextHeight from the top-left corner
    // (x, y)) with the brush, then blends the glyphs in the font colour.
    void TextOut(int x, int y, std::string_view utf8);
    int TextWidth(std::string_view utf8) const;
    // The cell height of the current font (its ascent plus descent), the same
    // for every text.
    int TextHeight(std::string_view utf8) const;

  private:
    size_t RowOffset(int y) const { return static_cast<size_t>(y) * FWidth * 3; }
    void FillArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2, TRgb c);
    void DrawLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, TRgb c, bool dotted);
    void BlendCoverage(int64_t x, int64_t y, int w, int h, const uint8_t* coverage, TRgb c);

    int FWidth = 0;
    int FHeight = 0;
    std::vector<uint8_t> FPixels;  // FWidth * FHeight * 3 bytes, rows top to bottom
    int FPenX = 0;
    int FPenY = 0;
};

}  // namespace hox
