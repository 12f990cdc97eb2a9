#include "graphics/canvas.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#ifndef __SIZEOF_INT128__
#include <boost/multiprecision/cpp_int.hpp>
#endif

#include "graphics/font.h"
#include "os/errors.h"

namespace hox {

namespace {

// GetSysColor of a Windows 10 installation with its default theme, by index.
// Index 25 has no colour and reads black, as on Windows.
constexpr TColor kSystemPalette[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0,
};

// The pixel that a colour draws with, or nothing for clNone. defaultColor
// stands in for clDefault and is itself never clNone or clDefault.
std::optional<TRgb> Resolve(TColor color, TColor defaultColor) {
    if (color == clNone) {
        return std::nullopt;
    }
    if (color == clDefault) {
        color = defaultColor;
    }
    if ((color & 0x80000000u) != 0) {
        const size_t index = color & 0xFF;
        color = index < std::size(kSystemPalette) ? kSystemPalette[index] : clBlack;
    }
    return TRgb{static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                static_cast<uint8_t>(color >> 16)};
}

std::optional<TRgb> PenRgb(const TPen& pen) {
    return Resolve(pen.Color, clWindowText);
}
std::optional<TRgb> BrushRgb(const TBrush& brush) {
    return Resolve(brush.Color, clWindow);
}
std::optional<TRgb> FontRgb(const TFont& font) {
    return Resolve(font.Color, clWindowText);
}

// Smallest integer >= p / d, for d > 0.
template <typename T>
T CeilDiv(T p, T d) {
    const T q = p / d;
    return (p % d != 0 && p > 0) ? q + 1 : q;
}

// A line walked along its major axis (the axis of the larger extent): step i
// (0 <= i < b) lies at major m0 +- i and minor n0 +- q(i), the signs given by
// the line's direction, where q(i) = floor((2*i*a + b) / (2*b)) is the exact
// minor offset rounded half up.
struct TLineWalk {
    int64_t M0, N0;            // start
    int64_t A, B;              // minor and major extent, 0 <= a <= b, 0 < b
    bool MUp, NUp;             // whether major and minor grow along the line
    int64_t MExtent, NExtent;  // bitmap size along the two axes
};

// The steps first..last that lie inside the bitmap, with q(first) and the
// remainder r = (2*first*a + b) mod 2b that carries the walk on from there.
struct TVisibleSteps {
    int64_t First, Last, Q, R;
};

// q grows monotonically, so the visible steps form one range, found by
// arithmetic: a line far out of the bitmap costs no more than its visible
// part. T must hold the products of two coordinates exactly.
template <typename T>
bool FindVisibleSteps(const TLineWalk& w, TVisibleSteps& out) {
    T lo = 0;
    T hi = w.B - 1;
    if (w.MUp) {
        lo = std::max<T>(lo, -w.M0);
        hi = std::min<T>(hi, w.MExtent - 1 - w.M0);
    } else {
        lo = std::max<T>(lo, w.M0 - (w.MExtent - 1));
        hi = std::min<T>(hi, w.M0);
    }
    // The range that q(i) must stay in for the minor coordinate to be inside.
    const T qLo = w.NUp ? -w.N0 : w.N0 - (w.NExtent - 1);
    const T qHi = w.NUp ? w.NExtent - 1 - w.N0 : w.N0;
    if (w.A == 0) {
        if (qLo > 0 || qHi < 0) {
            return false;
        }
    } else {
        // q(i) >= qLo  <=>  2*i*a >= (2*qLo - 1)*b, and
        // q(i) <= qHi  <=>  2*i*a <  (2*qHi + 1)*b.
        lo = std::max<T>(lo, CeilDiv<T>((2 * qLo - 1) * w.B, 2 * w.A));
        hi = std::min<T>(hi, CeilDiv<T>((2 * qHi + 1) * w.B, 2 * w.A) - 1);
    }
    if (lo > hi) {
        return false;
    }
    const T numerator = 2 * lo * w.A + w.B;
    out = {static_cast<int64_t>(lo), static_cast<int64_t>(hi),
           static_cast<int64_t>(numerator / (2 * w.B)),
           static_cast<int64_t>(numerator % (2 * w.B))};
    return true;
}

// Holds the products of two coordinates of any line. 32-bit targets (armhf)
// have no __int128; Boost's fixed-width integer computes the same exactly.
#ifdef __SIZEOF_INT128__
using TWideInt = __int128;
#else
using TWideInt = boost::multiprecision::int128_t;
#endif

inline void Put(uint8_t* p, TRgb c) {
    p[0] = c.R;
    p[1] = c.G;
    p[2] = c.B;
}

inline uint8_t Mix(uint8_t fg, uint8_t bg, unsigned alpha) {
    const unsigned t = fg * alpha + bg * (255 - alpha) + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

TBitmap::TBitmap(int width, int height) {
    SetSize(width, height);
}

void TBitmap::SetSize(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
        static_cast<int64_t>(width) * height > kMaxPixels) {
        throw ERangeError("Bitmap size " + std::to_string(width) + " x " + std::to_string(height) +
                          " out of range (each side 0.." + std::to_string(kMaxSide) + ", at most " +
                          std::to_string(kMaxPixels) + " pixels)");
    }
    if (width == FWidth && height == FHeight) {
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0xFF);
    const size_t keep = static_cast<size_t>(std::min(width, FWidth)) * 3;
    for (int y = 0; y < std::min(height, FHeight); ++y) {
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width * 3,
                    FPixels.data() + RowOffset(y), keep);
    }
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) {
        throw ERangeError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") outside the bitmap");
    }
    const uint8_t* p = ScanLine(y) + static_cast<size_t>(x) * 3;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void TBitmap::FillArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2, TRgb c) {
    x1 = std::max<int64_t>(x1, 0);
    y1 = std::max<int64_t>(y1, 0);
    x2 = std::min<int64_t>(x2, FWidth);
    y2 = std::min<int64_t>(y2, FHeight);
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    const size_t span = static_cast<size_t>(x2 - x1) * 3;
    uint8_t* first = FPixels.data() + RowOffset(static_cast<int>(y1)) + x1 * 3;
    for (size_t i = 0; i < span; i += 3) {
        Put(first + i, c);
    }
    for (int64_t y = y1 + 1; y < y2; ++y) {
        std::memcpy(FPixels.data() + RowOffset(static_cast<int>(y)) + x1 * 3, first, span);
    }
}

void TBitmap::Rectangle(int x1, int y1, int x2, int y2) {
    const int64_t left = std::min(x1, x2);
    const int64_t right = std::max(x1, x2);
    const int64_t top = std::min(y1, y2);
    const int64_t bottom = std::max(y1, y2);
    if (left == right || top == bottom) {
        return;
    }
    if (const auto fill = BrushRgb(Brush)) {
        FillArea(left, top, right, bottom, *fill);
    }
    if (const auto line = PenRgb(Pen)) {
        // Clockwise around the border; each edge leaves out its end pixel,
        // which is the first pixel of the next edge.
        const bool dotted = Pen.Style == TPenStyle::psDot;
        DrawLine(left, top, right, top, *line, dotted);
        DrawLine(right - 1, top, right - 1, bottom, *line, dotted);
        DrawLine(right - 1, bottom - 1, left - 1, bottom - 1, *line, dotted);
        DrawLine(left, bottom - 1, left, top - 1, *line, dotted);
    }
}

void TBitmap::MoveTo(int x, int y) {
    FPenX = x;
    FPenY = y;
}

void TBitmap::LineTo(int x, int y) {
    if (const auto line = PenRgb(Pen)) {
        DrawLine(FPenX, FPenY, x, y, *line, Pen.Style == TPenStyle::psDot);
    }
    MoveTo(x, y);
}

void TBitmap::DrawLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, TRgb c, bool dotted) {
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    TLineWalk w;
    w.B = xMajor ? std::llabs(dx) : std::llabs(dy);
    w.A = xMajor ? std::llabs(dy) : std::llabs(dx);
    if (w.B == 0 || FWidth == 0 || FHeight == 0) {
        return;
    }
    w.M0 = xMajor ? x0 : y0;
    w.N0 = xMajor ? y0 : x0;
    w.MUp = (xMajor ? dx : dy) > 0;
    w.NUp = (xMajor ? dy : dx) > 0;
    w.MExtent = xMajor ? FWidth : FHeight;
    w.NExtent = xMajor ? FHeight : FWidth;

    TVisibleSteps steps;
    const auto inside = [&](int64_t x, int64_t y) {
        return x >= 0 && x < FWidth && y >= 0 && y < FHeight;
    };
    // Below 2^29 every product of the set-up fits in 64 bits.
    constexpr int64_t kSmall = int64_t{1} << 29;
    const auto small = [&](int64_t v) { return v > -kSmall && v < kSmall; };
    if (inside(x0, y0) && inside(x1, y1)) {
        steps = {0, w.B - 1, 0, w.B};
    } else if (small(x0) && small(y0) && small(x1) && small(y1)) {
        if (!FindVisibleSteps<int64_t>(w, steps)) {
            return;
        }
    } else if (!FindVisibleSteps<TWideInt>(w, steps)) {
        return;
    }

    const int64_t m = w.M0 + (w.MUp ? steps.First : -steps.First);
    const int64_t n = w.N0 + (w.NUp ? steps.Q : -steps.Q);
    const int64_t x = xMajor ? m : n;
    const int64_t y = xMajor ? n : m;
    const ptrdiff_t row = static_cast<ptrdiff_t>(FWidth) * 3;
    const ptrdiff_t mStep = (xMajor ? 3 : row) * (w.MUp ? 1 : -1);
    const ptrdiff_t nStep = (xMajor ? row : 3) * (w.NUp ? 1 : -1);
    const int64_t a2 = 2 * w.A;
    const int64_t b2 = 2 * w.B;
    int64_t r = steps.R;  // 0 <= r < 2b
    uint8_t* p = FPixels.data() + y * row + x * 3;
    for (int64_t i = steps.First;; ++i) {
        if (!dotted || (i & 1) == 0) {
            Put(p, c);
        }
        if (i == steps.Last) {
            break;
        }
        p += mStep;
        r += a2;
        if (r >= b2) {
            r -= b2;
            p += nStep;
        }
    }
}

void TBitmap::BlendCoverage(int64_t x, int64_t y, int w, int h, const uint8_t* coverage, TRgb c) {
    const int64_t x1 = std::max<int64_t>(x, 0);
    const int64_t y1 = std::max<int64_t>(y, 0);
    const int64_t x2 = std::min<int64_t>(x + w, FWidth);
    const int64_t y2 = std::min<int64_t>(y + h, FHeight);
    for (int64_t py = y1; py < y2; ++py) {
        const uint8_t* cov = coverage + (py - y) * w + (x1 - x);
        uint8_t* p = FPixels.data() + RowOffset(static_cast<int>(py)) + x1 * 3;
        for (int64_t px = x1; px < x2; ++px, ++cov, p += 3) {
            const unsigned alpha = *cov;
            if (alpha == 255) {
                Put(p, c);
            } else if (alpha != 0) {
                p[0] = Mix(c.R, p[0], alpha);
                p[1] = Mix(c.G, p[1], alpha);
                p[2] = Mix(c.B, p[2], alpha);
            }
        }
    }
}

void TBitmap::TextOut(int x, int y, std::string_view utf8) {
    const TTextLayout layout = LayoutText(FontPixelSize(Font.Size), utf8);
    if (const auto fill = BrushRgb(Brush)) {
        FillArea(x, y, x + layout.Width, static_cast<int64_t>(y) + layout.Height(), *fill);
    }
    const auto ink = FontRgb(Font);
    if (!ink) {
        return;
    }
    int64_t pen = x;
    const int64_t baseline = static_cast<int64_t>(y) + layout.Ascent;
    for (const TGlyph* glyph : layout.Glyphs) {
        if (glyph->Width > 0) {
            BlendCoverage(pen + glyph->Left, baseline - glyph->Top, glyph->Width, glyph->Rows,
                          glyph->Coverage.data(), *ink);
        }
        pen += glyph->Advance;
    }
}

int TBitmap::TextWidth(std::string_view utf8) const {
    const TTextLayout layout = LayoutText(FontPixelSize(Font.Size), utf8);
    return static_cast<int>(std::min<int64_t>(layout.Width, INT_MAX));
}

int TBitmap::TextHeight(std::string_view) const {
    return LayoutText(FontPixelSize(Font.Size), {}).Height();
}

}  // namespace hox
