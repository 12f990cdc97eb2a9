#include "platform/canvas.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/font.h"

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
struct LineWalk {
    int64_t m0, n0;              // start
    int64_t a, b;                // minor and major extent, 0 <= a <= b, 0 < b
    bool m_up, n_up;             // whether major and minor grow along the line
    int64_t m_extent, n_extent;  // bitmap size along the two axes
};

// The steps first..last that lie inside the bitmap, with q(first) and the
// remainder r = (2*first*a + b) mod 2b that carries the walk on from there.
struct VisibleSteps {
    int64_t first, last, q, r;
};

// q grows monotonically, so the visible steps form one range, found by
// arithmetic: a line far out of the bitmap costs no more than its visible
// part. T must hold the products of two coordinates exactly.
template <typename T>
bool FindVisibleSteps(const LineWalk& w, VisibleSteps& out) {
    T lo = 0;
    T hi = w.b - 1;
    if (w.m_up) {
        lo = std::max<T>(lo, -w.m0);
        hi = std::min<T>(hi, w.m_extent - 1 - w.m0);
    } else {
        lo = std::max<T>(lo, w.m0 - (w.m_extent - 1));
        hi = std::min<T>(hi, w.m0);
    }
    // The range that q(i) must stay in for the minor coordinate to be inside.
    const T q_lo = w.n_up ? -w.n0 : w.n0 - (w.n_extent - 1);
    const T q_hi = w.n_up ? w.n_extent - 1 - w.n0 : w.n0;
    if (w.a == 0) {
        if (q_lo > 0 || q_hi < 0) {
            return false;
        }
    } else {
        // q(i) >= q_lo  <=>  2*i*a >= (2*q_lo - 1)*b, and
        // q(i) <= q_hi  <=>  2*i*a <  (2*q_hi + 1)*b.
        lo = std::max<T>(lo, CeilDiv<T>((2 * q_lo - 1) * w.b, 2 * w.a));
        hi = std::min<T>(hi, CeilDiv<T>((2 * q_hi + 1) * w.b, 2 * w.a) - 1);
    }
    if (lo > hi) {
        return false;
    }
    const T numerator = 2 * lo * w.a + w.b;
    out = {static_cast<int64_t>(lo), static_cast<int64_t>(hi),
           static_cast<int64_t>(numerator / (2 * w.b)),
           static_cast<int64_t>(numerator % (2 * w.b))};
    return true;
}

inline void Put(uint8_t* p, TRgb c) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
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
    if (width == width_ && height == height_) {
        return;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0xFF);
    const size_t keep = static_cast<size_t>(std::min(width, width_)) * 3;
    for (int y = 0; y < std::min(height, height_); ++y) {
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width * 3,
                    pixels_.data() + RowOffset(y), keep);
    }
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
}

TColor TBitmap::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw ERangeError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                          ") outside the bitmap");
    }
    const uint8_t* p = ScanLine(y) + static_cast<size_t>(x) * 3;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void TBitmap::FillArea(int64_t x1, int64_t y1, int64_t x2, int64_t y2, TRgb c) {
    x1 = std::max<int64_t>(x1, 0);
    y1 = std::max<int64_t>(y1, 0);
    x2 = std::min<int64_t>(x2, width_);
    y2 = std::min<int64_t>(y2, height_);
    if (x1 >= x2 || y1 >= y2) {
        return;
    }
    const size_t span = static_cast<size_t>(x2 - x1) * 3;
    uint8_t* first = pixels_.data() + RowOffset(static_cast<int>(y1)) + x1 * 3;
    for (size_t i = 0; i < span; i += 3) {
        Put(first + i, c);
    }
    for (int64_t y = y1 + 1; y < y2; ++y) {
        std::memcpy(pixels_.data() + RowOffset(static_cast<int>(y)) + x1 * 3, first, span);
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
    pen_x_ = x;
    pen_y_ = y;
}

void TBitmap::LineTo(int x, int y) {
    if (const auto line = PenRgb(Pen)) {
        DrawLine(pen_x_, pen_y_, x, y, *line, Pen.Style == TPenStyle::psDot);
    }
    MoveTo(x, y);
}

void TBitmap::DrawLine(int64_t x0, int64_t y0, int64_t x1, int64_t y1, TRgb c, bool dotted) {
    const int64_t dx = x1 - x0;
    const int64_t dy = y1 - y0;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    LineWalk w;
    w.b = x_major ? std::llabs(dx) : std::llabs(dy);
    w.a = x_major ? std::llabs(dy) : std::llabs(dx);
    if (w.b == 0 || width_ == 0 || height_ == 0) {
        return;
    }
    w.m0 = x_major ? x0 : y0;
    w.n0 = x_major ? y0 : x0;
    w.m_up = (x_major ? dx : dy) > 0;
    w.n_up = (x_major ? dy : dx) > 0;
    w.m_extent = x_major ? width_ : height_;
    w.n_extent = x_major ? height_ : width_;

    VisibleSteps steps;
    const auto inside = [&](int64_t x, int64_t y) {
        return x >= 0 && x < width_ && y >= 0 && y < height_;
    };
    // Below 2^29 every product of the set-up fits in 64 bits.
    constexpr int64_t kSmall = int64_t{1} << 29;
    const auto small = [&](int64_t v) { return v > -kSmall && v < kSmall; };
    if (inside(x0, y0) && inside(x1, y1)) {
        steps = {0, w.b - 1, 0, w.b};
    } else if (small(x0) && small(y0) && small(x1) && small(y1)) {
        if (!FindVisibleSteps<int64_t>(w, steps)) {
            return;
        }
    } else if (!FindVisibleSteps<__int128>(w, steps)) {
        return;
    }

    const int64_t m = w.m0 + (w.m_up ? steps.first : -steps.first);
    const int64_t n = w.n0 + (w.n_up ? steps.q : -steps.q);
    const int64_t x = x_major ? m : n;
    const int64_t y = x_major ? n : m;
    const ptrdiff_t row = static_cast<ptrdiff_t>(width_) * 3;
    const ptrdiff_t m_step = (x_major ? 3 : row) * (w.m_up ? 1 : -1);
    const ptrdiff_t n_step = (x_major ? row : 3) * (w.n_up ? 1 : -1);
    const int64_t a2 = 2 * w.a;
    const int64_t b2 = 2 * w.b;
    int64_t r = steps.r;  // 0 <= r < 2b
    uint8_t* p = pixels_.data() + y * row + x * 3;
    for (int64_t i = steps.first;; ++i) {
        if (!dotted || (i & 1) == 0) {
            Put(p, c);
        }
        if (i == steps.last) {
            break;
        }
        p += m_step;
        r += a2;
        if (r >= b2) {
            r -= b2;
            p += n_step;
        }
    }
}

void TBitmap::BlendCoverage(int64_t x, int64_t y, int w, int h, const uint8_t* coverage, TRgb c) {
    const int64_t x1 = std::max<int64_t>(x, 0);
    const int64_t y1 = std::max<int64_t>(y, 0);
    const int64_t x2 = std::min<int64_t>(x + w, width_);
    const int64_t y2 = std::min<int64_t>(y + h, height_);
    for (int64_t py = y1; py < y2; ++py) {
        const uint8_t* cov = coverage + (py - y) * w + (x1 - x);
        uint8_t* p = pixels_.data() + RowOffset(static_cast<int>(py)) + x1 * 3;
        for (int64_t px = x1; px < x2; ++px, ++cov, p += 3) {
            const unsigned alpha = *cov;
            if (alpha == 255) {
                Put(p, c);
            } else if (alpha != 0) {
                p[0] = Mix(c.r, p[0], alpha);
                p[1] = Mix(c.g, p[1], alpha);
                p[2] = Mix(c.b, p[2], alpha);
            }
        }
    }
}

void TBitmap::TextOut(int x, int y, std::string_view utf8) {
    const TTextLayout layout = LayoutText(FontPixelSize(Font.Size), utf8);
    if (const auto fill = BrushRgb(Brush)) {
        FillArea(x, y, x + layout.width, static_cast<int64_t>(y) + layout.Height(), *fill);
    }
    const auto ink = FontRgb(Font);
    if (!ink) {
        return;
    }
    int64_t pen = x;
    const int64_t baseline = static_cast<int64_t>(y) + layout.ascent;
    for (const TGlyph* glyph : layout.glyphs) {
        if (glyph->width > 0) {
            BlendCoverage(pen + glyph->left, baseline - glyph->top, glyph->width, glyph->rows,
                          glyph->coverage.data(), *ink);
        }
        pen += glyph->advance;
    }
}

int TBitmap::TextWidth(std::string_view utf8) const {
    const TTextLayout layout = LayoutText(FontPixelSize(Font.Size), utf8);
    return static_cast<int>(std::min<int64_t>(layout.width, INT_MAX));
}

int TBitmap::TextHeight(std::string_view) const {
    return LayoutText(FontPixelSize(Font.Size), {}).Height();
}

}  // namespace hox
