// The canvas's typeface (DejaVu Sans on Linux, Tahoma on Windows) rasterised
// by FreeType at 96 dpi with anti-aliasing, behind one process-wide glyph
// cache. Safe on any thread: the FreeType face is used under a mutex, and a cached glyph never
// changes and lives as long as the process, so callers read glyphs without a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hox {

// One rendered glyph: 8-bit coverage, rows from top to bottom.
struct TGlyph {
    int Left = 0;  // from the pen position to the first column
    int Top = 0;   // from the baseline up to the first row
    int Width = 0;
    int Rows = 0;
    int Advance = 0;                // whole pixels from this pen position to the next
    std::vector<uint8_t> Coverage;  // Width * Rows
};

// A text laid out on one line at one size. Glyphs are placed side by side by
// their whole-pixel advances, without kerning, so the width of a text is the
// sum of the widths of its characters.
struct TTextLayout {
    int Ascent = 0;     // from the top of the cell down to the baseline
    int Descent = 0;    // from the baseline down to the bottom of the cell
    int64_t Width = 0;  // sum of the advances
    std::vector<const TGlyph*> Glyphs;

    int Height() const { return Ascent + Descent; }
};

constexpr int kMaxFontPixels = 256;

// The em height in pixels of a size in points at 96 dpi, rounded as GDI does
// (9 pt give 12 px, 6 pt give 8 px), kept within 1 .. kMaxFontPixels.
int FontPixelSize(int points);

// Lays out UTF-8 text (malformed bytes become U+FFFD) at an em height of
// pixelSize (FontPixelSize). The cell height is the face's ascent rounded up
// plus its descent rounded up, as GDI's text height: for DejaVu Sans 15 px at
// 9 pt and 10 px at 6 pt. The font is the first usable file of FontFiles,
// loaded on first use; when none is usable this throws EError (and tries again
// on the next call).
TTextLayout LayoutText(int pixelSize, std::string_view utf8);

// The font files to try, best first. Linux: fontconfig's best match for
// "DejaVu Sans", then Debian's path of fonts-dejavu-core. Windows: Tahoma from
// the Windows fonts folder, then DejaVuSans.ttf beside the executable.
std::vector<std::string> FontFiles();

}  // namespace hox
