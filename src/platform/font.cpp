#include "platform/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace hox {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The FreeType face and everything rendered from it. All members are guarded
// by mutex_; a TGlyph, once in glyphs_, is never changed or freed before the
// engine, so its address may be handed out and read without the lock.
class FontEngine {
  public:
    FontEngine() {
        if (FT_Init_FreeType(&library_) != 0) {
            throw Error("Text drawing: FreeType cannot be initialised");
        }
        // Read through our file layer, which takes UTF-8 paths everywhere;
        // FreeType would open a path in the ANSI code page on Windows.
        const std::vector<std::string> candidates = FontFiles();
        for (const std::string& path : candidates) {
            try {
                fontBytes_ = ReadFileBytes(path);
            } catch (const std::exception&) {
                continue;
            }
            if (FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(fontBytes_.data()),
                                   static_cast<FT_Long>(fontBytes_.size()), 0, &face_) == 0) {
                if (FT_IS_SCALABLE(face_)) {
                    return;
                }
                FT_Done_Face(face_);
                face_ = nullptr;
            }
        }
        FT_Done_FreeType(library_);
        std::string tried;
        for (const std::string& path : candidates) {
            tried += (tried.empty() ? "" : ", ") + path;
        }
        throw Error("Text drawing: no usable font found (tried " + tried + ")");
    }

    ~FontEngine() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }

    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    TTextLayout Layout(int pixelSize, std::string_view utf8) {
        TTextLayout layout;
        std::lock_guard<std::mutex> lock(mutex_);
        const Metrics& metrics = MetricsOf(pixelSize);
        layout.ascent = metrics.ascent;
        layout.descent = metrics.descent;
        layout.glyphs.reserve(utf8.size());
        for (size_t i = 0; i < utf8.size();) {
            char32_t cp = 0;
            if (!NextUtf8CodePoint(utf8, i, cp)) {
                cp = kReplacement;  // one U+FFFD per malformed sequence
            }
            const TGlyph* glyph = GlyphOf(pixelSize, FT_Get_Char_Index(face_, cp));
            layout.glyphs.push_back(glyph);
            layout.width += glyph->advance;
        }
        return layout;
    }

  private:
    struct Metrics {
        int ascent;
        int descent;
    };

    void SelectSize(int pixelSize) {
        if (selected_size_ == pixelSize) {
            return;
        }
        if (FT_Set_Pixel_Sizes(face_, 0, pixelSize) != 0) {
            throw Error("Text drawing: the font cannot be set to " + std::to_string(pixelSize) +
                        " pixels");
        }
        selected_size_ = pixelSize;
    }

    const Metrics& MetricsOf(int pixelSize) {
        auto it = metrics_.find(pixelSize);
        if (it == metrics_.end()) {
            SelectSize(pixelSize);
            const FT_Size_Metrics& m = face_->size->metrics;
            const Metrics metrics{static_cast<int>((m.ascender + 63) >> 6),
                                  static_cast<int>((-m.descender + 63) >> 6)};
            it = metrics_.emplace(pixelSize, metrics).first;
        }
        return it->second;
    }

    const TGlyph* GlyphOf(int pixelSize, FT_UInt index) {
        const uint64_t key = (static_cast<uint64_t>(pixelSize) << 32) | index;
        auto it = glyphs_.find(key);
        if (it != glyphs_.end()) {
            return it->second.get();
        }
        SelectSize(pixelSize);
        auto glyph = std::make_unique<TGlyph>();
        // A glyph the face cannot render is kept as an empty one, so that it
        // is not tried again for every text. Always from the outlines: a face
        // with embedded bitmaps (Wine's Tahoma) would give 1-bit glyphs.
        if (FT_Load_Glyph(face_, index,
                          FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP) == 0) {
            const FT_GlyphSlot slot = face_->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            glyph->advance = static_cast<int>((slot->advance.x + 32) >> 6);
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.pitch >= 0) {
                glyph->left = slot->bitmap_left;
                glyph->top = slot->bitmap_top;
                glyph->width = static_cast<int>(bitmap.width);
                glyph->rows = static_cast<int>(bitmap.rows);
                glyph->coverage.resize(static_cast<size_t>(glyph->width) * glyph->rows);
                for (int r = 0; r < glyph->rows; ++r) {
                    std::memcpy(glyph->coverage.data() + static_cast<size_t>(r) * glyph->width,
                                bitmap.buffer + static_cast<size_t>(r) * bitmap.pitch,
                                glyph->width);
                }
            }
        }
        return glyphs_.emplace(key, std::move(glyph)).first->second.get();
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    std::string fontBytes_;  // the font file; face_ reads from it until freed
    FT_Face face_ = nullptr;
    int selected_size_ = 0;  // pixel size last set on face_, 0 = none yet
    std::unordered_map<int, Metrics> metrics_;
    // Keyed by pixel size << 32 | glyph index: at most the face's glyph count
    // per size, whatever texts come in.
    std::unordered_map<uint64_t, std::unique_ptr<TGlyph>> glyphs_;
};

FontEngine& Engine() {
    // Built on first use; when the constructor throws, the next call tries again.
    static FontEngine engine;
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
