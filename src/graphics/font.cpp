#include "graphics/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "formats/text.h"
#include "os/errors.h"
#include "os/stream.h"

namespace hox {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The FreeType face and everything rendered from it. All members are guarded
// by FMutex; a TGlyph, once in FGlyphs, is never changed or freed before the
// engine, so its address may be handed out and read without the lock.
class TFontEngine {
  public:
    TFontEngine() {
        if (FT_Init_FreeType(&FLibrary) != 0) {
            throw EError("Text drawing: FreeType cannot be initialised");
        }
        // Read through our file layer, which takes UTF-8 paths everywhere;
        // FreeType would open a path in the ANSI code page on Windows.
        const std::vector<std::string> candidates = FontFiles();
        for (const std::string& path : candidates) {
            try {
                FFontBytes = ReadFileBytes(path);
            } catch (const std::exception&) {
                continue;
            }
            if (FT_New_Memory_Face(FLibrary, reinterpret_cast<const FT_Byte*>(FFontBytes.data()),
                                   static_cast<FT_Long>(FFontBytes.size()), 0, &FFace) == 0) {
                if (FT_IS_SCALABLE(FFace)) {
                    return;
                }
                FT_Done_Face(FFace);
                FFace = nullptr;
            }
        }
        FT_Done_FreeType(FLibrary);
        std::string tried;
        for (const std::string& path : candidates) {
            tried += (tried.empty() ? "" : ", ") + path;
        }
        throw EError("Text drawing: no usable font found (tried " + tried + ")");
    }

    ~TFontEngine() {
        FT_Done_Face(FFace);
        FT_Done_FreeType(FLibrary);
    }

    TFontEngine(const TFontEngine&) = delete;
    TFontEngine& operator=(const TFontEngine&) = delete;

    TTextLayout Layout(int pixelSize, std::string_view utf8) {
        TTextLayout layout;
        std::lock_guard<std::mutex> lock(FMutex);
        const TMetrics& metrics = MetricsOf(pixelSize);
        layout.Ascent = metrics.Ascent;
        layout.Descent = metrics.Descent;
        layout.Glyphs.reserve(utf8.size());
        for (size_t i = 0; i < utf8.size();) {
            char32_t cp = 0;
            if (!NextUtf8CodePoint(utf8, i, cp)) {
                cp = kReplacement;  // one U+FFFD per malformed sequence
            }
            const TGlyph* glyph = GlyphOf(pixelSize, FT_Get_Char_Index(FFace, cp));
            layout.Glyphs.push_back(glyph);
            layout.Width += glyph->Advance;
        }
        return layout;
    }

  private:
    struct TMetrics {
        int Ascent;
        int Descent;
    };

    void SelectSize(int pixelSize) {
        if (FSelectedSize == pixelSize) {
            return;
        }
        if (FT_Set_Pixel_Sizes(FFace, 0, pixelSize) != 0) {
            throw EError("Text drawing: the font cannot be set to " + std::to_string(pixelSize) +
                         " pixels");
        }
        FSelectedSize = pixelSize;
    }

    const TMetrics& MetricsOf(int pixelSize) {
        auto it = FMetrics.find(pixelSize);
        if (it == FMetrics.end()) {
            SelectSize(pixelSize);
            const FT_Size_Metrics& m = FFace->size->metrics;
            const TMetrics metrics{static_cast<int>((m.ascender + 63) >> 6),
                                   static_cast<int>((-m.descender + 63) >> 6)};
            it = FMetrics.emplace(pixelSize, metrics).first;
        }
        return it->second;
    }

    const TGlyph* GlyphOf(int pixelSize, FT_UInt index) {
        const uint64_t key = (static_cast<uint64_t>(pixelSize) << 32) | index;
        auto it = FGlyphs.find(key);
        if (it != FGlyphs.end()) {
            return it->second.get();
        }
        SelectSize(pixelSize);
        auto glyph = std::make_unique<TGlyph>();
        // A glyph the face cannot render is kept as an empty one, so that it
        // is not tried again for every text. Always from the outlines: a face
        // with embedded bitmaps (Wine's Tahoma) would give 1-bit glyphs.
        if (FT_Load_Glyph(FFace, index,
                          FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP) == 0) {
            const FT_GlyphSlot slot = FFace->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph->Advance = static_cast<int>((slot->advance.x + 32) >> 6);
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch >= 0) {
                glyph->Left = slot->bitmap_left;
                glyph->Top = slot->bitmap_top;
                glyph->Width = static_cast<int>(bitmap.width);
                glyph->Rows = static_cast<int>(bitmap.rows);
                glyph->Coverage.resize(static_cast<size_t>(glyph->Width) * glyph->Rows);
                for (int r = 0; r < glyph->Rows; ++r) {
                    std::memcpy(glyph->Coverage.data() + static_cast<size_t>(r) * glyph->Width,
                                bitmap.buffer + static_cast<size_t>(r) * bitmap.pitch,
                                glyph->Width);
                }
            }
        }
        return FGlyphs.emplace(key, std::move(glyph)).first->second.get();
    }

    std::mutex FMutex;
    FT_Library FLibrary = nullptr;
    std::string FFontBytes;  // the font file; FFace reads from it until freed
    FT_Face FFace = nullptr;
    int FSelectedSize = 0;  // pixel size last set on FFace, 0 = none yet
    std::unordered_map<int, TMetrics> FMetrics;
    // Keyed by pixel size << 32 | glyph index: at most the face's glyph count
    // per size, whatever texts come in.
    std::unordered_map<uint64_t, std::unique_ptr<TGlyph>> FGlyphs;
};

TFontEngine& Engine() {
    // Built on first use; when the constructor throws, the next call tries again.
    static TFontEngine engine;
    return engine;
}

}  // namespace

int FontPixelSize(int points) {
    // GDI's MulDiv(points, 96, 72): rounded to the nearest pixel.
    const int64_t pixels = (static_cast<int64_t>(points) * 96 + 36) / 72;
    return static_cast<int>(std::clamp<int64_t>(pixels, 1, kMaxFontPixels));
}

TTextLayout LayoutText(int pixelSize, std::string_view utf8) {
    return Engine().Layout(std::clamp(pixelSize, 1, kMaxFontPixels), utf8);
}

}  // namespace hox
