/*
 * Turns a TBitmap into the bytes of a BMP, PNG or JPEG file, returned in a std::string. BMP is
 * written by hand: a 54-byte header, then the rows bottom up in blue, green, red order, each
 * padded to four bytes. For PNG and JPEG, each ScanLine row goes to libpng or libjpeg, whose write
 * callbacks append the encoded bytes to the output string. A library error saves its text and
 * longjmps back to WritePng or WriteJpeg, which return false; the public function then destroys
 * the library state and throws EError with the saved text.
 */
#include "graphics/image_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "os/errors.h"

// libpng and libjpeg report failures by calling back into us; we leave their C
// frames with longjmp, never by throwing through them. The functions that
// call setjmp hold only trivially destructible locals, and the exception is
// thrown once the library's state has been destroyed.

namespace hox {

namespace {

// Low byte first, as every BMP header field is stored; PutLe32 reuses it, writing the low half
// first.
void PutLe16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, static_cast<uint16_t>(v));
    PutLe16(out, static_cast<uint16_t>(v >> 16));
}

// ---- PNG

constexpr int kPngLevel = 7;
constexpr size_t kPngChunkSize = 65535;

// Serves both as libpng's error pointer and as its io pointer. Message keeps up to 255 characters
// of the error, so EncodePng can still read it after the png struct is destroyed.
struct TPngSink {
    std::string* Out;
    char Message[256];
};

// The text is copied before png_longjmp, which returns 1 to the setjmp in WritePng.
void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<TPngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->Message, sizeof sink->Message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// png_error is called only after the catch block has ended, so no C++ handler is active when it
// longjmps out.
void OnPngWrite(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<TPngSink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->Out->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        png_error(png, "out of memory");
    }
}

void OnPngFlush(png_structp) {}

// Returns false when any libpng call below reports an error through OnPngError.
bool WritePng(png_structp png, png_infop info, const TBitmap& bitmap) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, bitmap.Width(), bitmap.Height(), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, kPngLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    // The size of libpng's deflate buffer is the size of each IDAT chunk.
    png_set_compression_buffer_size(png, kPngChunkSize);
    png_write_info(png, info);
    // ScanLine rows are already 8-bit red, green, blue, as PNG_COLOR_TYPE_RGB expects, so each row
    // is passed unchanged, top row first.
    for (int y = 0; y < bitmap.Height(); ++y) {
        png_write_row(png, bitmap.ScanLine(y));
    }
    png_write_end(png, info);
    return true;
}

// ---- JPEG

constexpr int kJpegQuality = 90;
constexpr size_t kJpegBufferSize = 16384;

// Message is JMSG_LENGTH_MAX bytes because format_message writes up to that many.
struct TJpegErrors {
    jpeg_error_mgr Pub;  // first, so that cinfo->err points at the whole
    jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// format_message turns the current msg_code into text; the longjmp lands at the setjmp in
// WriteJpeg.
void OnJpegError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<TJpegErrors*>(cinfo->err);
    errors->Pub.format_message(cinfo, errors->Message);
    std::longjmp(errors->Jump, 1);
}

void OnJpegMessage(j_common_ptr) {}

// A destination that appends to a string. libjpeg's own memory destination
// would leak its buffer when compression fails after the buffer has grown.
struct TJpegSink {
    jpeg_destination_mgr Pub;  // first, so that cinfo->dest points at the whole
    std::string* Out;
    JOCTET Buffer[kJpegBufferSize];
};

// Moves length bytes of Buffer into the string and marks the whole buffer free again. On
// bad_alloc, error_exit (OnJpegError) never returns, so the reset runs only after a successful
// append.
void Append(j_compress_ptr cinfo, size_t length) {
    auto* sink = reinterpret_cast<TJpegSink*>(cinfo->dest);
    bool stored = true;
    try {
        sink->Out->append(reinterpret_cast<const char*>(sink->Buffer), length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    sink->Pub.next_output_byte = sink->Buffer;
    sink->Pub.free_in_buffer = kJpegBufferSize;
}

void OnJpegInit(j_compress_ptr cinfo) {
    auto* sink = reinterpret_cast<TJpegSink*>(cinfo->dest);
    sink->Pub.next_output_byte = sink->Buffer;
    sink->Pub.free_in_buffer = kJpegBufferSize;
}

// libjpeg calls this only when all kJpegBufferSize bytes are used; TRUE reports that the space is
// free again.
boolean OnJpegBufferFull(j_compress_ptr cinfo) {
    Append(cinfo, kJpegBufferSize);
    return TRUE;
}

// Only the used part is appended: with 10000 bytes still free, 16384 - 10000 = 6384 bytes.
void OnJpegTerm(j_compress_ptr cinfo) {
    Append(cinfo, kJpegBufferSize - cinfo->dest->free_in_buffer);
}

// jpeg_create_compress sits after setjmp, so a failure inside it also returns false here;
// EncodeJpeg destroys cinfo on both paths.
bool WriteJpeg(jpeg_compress_struct* cinfo, TJpegErrors* errors, TJpegSink* sink,
               const TBitmap& bitmap) {
    if (setjmp(errors->Jump)) {
        return false;
    }
    jpeg_create_compress(cinfo);
    cinfo->dest = &sink->Pub;
    cinfo->image_width = static_cast<JDIMENSION>(bitmap.Width());
    cinfo->image_height = static_cast<JDIMENSION>(bitmap.Height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    // next_scanline grows by the rows jpeg_write_scanlines accepts, so the loop feeds the bitmap
    // one row at a time until every row is in.
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

std::string EncodeBmp(const TBitmap& bitmap) {
    constexpr uint32_t kHeaderSize = 14 + 40;
    constexpr uint32_t kPixelsPerMeter = 3780;  // 96 dpi
    const uint32_t width = static_cast<uint32_t>(bitmap.Width());
    const uint32_t height = static_cast<uint32_t>(bitmap.Height());
    // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, and (15 + 3) & ~3
    // = 16.
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * height;

    std::string out;
    out.reserve(kHeaderSize + imageSize);
    out += "BM";
    PutLe32(out, kHeaderSize + imageSize);
    PutLe32(out, 0);  // two reserved words
    PutLe32(out, kHeaderSize);
    PutLe32(out, 40);
    PutLe32(out, width);
    PutLe32(out, height);  // positive: rows bottom up
    PutLe16(out, 1);       // planes
    PutLe16(out, 24);
    PutLe32(out, 0);  // BI_RGB, uncompressed
    PutLe32(out, imageSize);
    PutLe32(out, kPixelsPerMeter);
    PutLe32(out, kPixelsPerMeter);
    PutLe32(out, 0);  // colours used
    PutLe32(out, 0);  // important colours

    const size_t start = out.size();
    out.resize(start + imageSize, '\0');
    char* dst = out.data() + start;
    // File row 0 is the bitmap's bottom row; each pixel is swapped to blue, green, red, and the
    // padding bytes keep the zeros from resize.
    for (uint32_t row = 0; row < height; ++row, dst += stride) {
        const uint8_t* src = bitmap.ScanLine(static_cast<int>(height - 1 - row));
        for (uint32_t x = 0; x < width; ++x, src += 3) {
            dst[x * 3] = static_cast<char>(src[2]);
            dst[x * 3 + 1] = static_cast<char>(src[1]);
            dst[x * 3 + 2] = static_cast<char>(src[0]);
        }
    }
    return out;
}

// sink lives in this frame, so its Message stays readable after png_destroy_write_struct. If png
// or info cannot be created, info is null and the same branch throws.
std::string EncodePng(const TBitmap& bitmap) {
    std::string out;
    TPngSink sink{&out, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw EError("PNG encoding failed: out of memory");
    }
    png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
    const bool written = WritePng(png, info, bitmap);
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw EError(std::string("PNG encoding failed: ") + sink.Message);
    }
    return out;
}

// The error manager is set up before WriteJpeg because a failure can occur as early as
// jpeg_create_compress. The value-initialised sink starts with an empty Buffer.
std::string EncodeJpeg(const TBitmap& bitmap) {
    std::string out;
    jpeg_compress_struct cinfo{};
    TJpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.Pub);
    errors.Pub.error_exit = OnJpegError;
    errors.Pub.output_message = OnJpegMessage;
    TJpegSink sink{};
    sink.Out = &out;
    sink.Pub.init_destination = OnJpegInit;
    sink.Pub.empty_output_buffer = OnJpegBufferFull;
    sink.Pub.term_destination = OnJpegTerm;
    const bool written = WriteJpeg(&cinfo, &errors, &sink, bitmap);
    jpeg_destroy_compress(&cinfo);
    if (!written) {
        throw EError(std::string("JPEG encoding failed: ") + errors.Message);
    }
    return out;
}

}  // namespace hox
