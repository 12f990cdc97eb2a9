/*
 * Encodes a bitmap, read as rows of three bytes per pixel in red, green, blue order, into BMP, PNG
 * or JPEG bytes held in a std::string. BMP is built by hand: a 54-byte header, then the rows
 * bottom up with their bytes reversed and padded. PNG and JPEG go through libpng and libjpeg,
 * whose write callbacks append to the output string. Each encoder sets up the library state and
 * runs a helper that owns the setjmp. It then destroys the state and, if the helper returned
 * false, throws Error carrying the library's message.
 */
#include "platform/image_codecs.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/errors.h"

// libpng and libjpeg report failures by calling back into us; we leave their C
// frames with longjmp, never by throwing through them. The functions that
// call setjmp hold only trivially destructible locals, and the exception is
// thrown once the library's state has been destroyed.

namespace hox {

namespace {

// Low byte first: 0x1234 appends 0x34, then 0x12.
void PutLe16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
}

// The low half goes first, so the whole value is least significant byte first, as the BMP header
// fields are.
void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, static_cast<uint16_t>(v));
    PutLe16(out, static_cast<uint16_t>(v >> 16));
}

// ---- PNG

constexpr int kPngLevel = 7;
constexpr size_t kPngChunkSize = 65535;

// One sink serves as both libpng's error pointer and its I/O pointer; message keeps the error text
// for the exception thrown after cleanup.
struct PngSink {
    std::string* out;
    char message[256];
};

// The text is copied before the jump because nothing after png_longjmp runs here; control resumes
// at WritePng's setjmp, which returns false.
void OnPngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    std::snprintf(sink->message, sizeof sink->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped; only errors end encoding.
void OnPngWarning(png_structp, png_const_charp) {}

// The stored flag lets png_error run after the catch block has ended, so no exception object is
// alive when libpng longjmps out.
void OnPngWrite(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->out->append(reinterpret_cast<const char*>(data), length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        png_error(png, "out of memory");
    }
}

void OnPngFlush(png_structp) {}

// False when any libpng call below reports an error, which arrives here through OnPngError's jump.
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
    // Rows go in top to bottom, one call each.
    for (int y = 0; y < bitmap.Height(); ++y) {
        png_write_row(png, bitmap.ScanLine(y));
    }
    png_write_end(png, info);
    return true;
}

// ---- JPEG

constexpr int kJpegQuality = 90;
constexpr size_t kJpegBufferSize = 16384;

// The jump buffer and the message live beside libjpeg's error manager, so the callbacks reach them
// from cinfo->err alone.
struct JpegErrors {
    jpeg_error_mgr pub;  // first, so that cinfo->err points at the whole
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// format_message turns the current msg_code into text before jumping back to WriteJpeg's setjmp.
void OnJpegError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    errors->pub.format_message(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings and trace messages are dropped.
void OnJpegMessage(j_common_ptr) {}

// A destination that appends to a string. libjpeg's own memory destination
// would leak its buffer when compression fails after the buffer has grown.
struct JpegSink {
    jpeg_destination_mgr pub;  // first, so that cinfo->dest points at the whole
    std::string* out;
    JOCTET buffer[kJpegBufferSize];
};

// Appends the first length bytes of the buffer, then hands the whole buffer back to libjpeg. An
// allocation failure is turned into JERR_OUT_OF_MEMORY and reaches OnJpegError outside the catch
// block.
void Append(j_compress_ptr cinfo, size_t length) {
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    bool stored = true;
    try {
        sink->out->append(reinterpret_cast<const char*>(sink->buffer), length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
        cinfo->err->error_exit(reinterpret_cast<j_common_ptr>(cinfo));
    }
    sink->pub.next_output_byte = sink->buffer;
    sink->pub.free_in_buffer = kJpegBufferSize;
}

void OnJpegInit(j_compress_ptr cinfo) {
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    sink->pub.next_output_byte = sink->buffer;
    sink->pub.free_in_buffer = kJpegBufferSize;
}

// libjpeg calls this when free_in_buffer reaches zero, so all kJpegBufferSize bytes are full;
// returning TRUE says the buffer was emptied.
boolean OnJpegBufferFull(j_compress_ptr cinfo) {
    Append(cinfo, kJpegBufferSize);
    return TRUE;
}

// Only the used part is appended: with 10000 bytes still free, 6384 go out.
void OnJpegTerm(j_compress_ptr cinfo) {
    Append(cinfo, kJpegBufferSize - cinfo->dest->free_in_buffer);
}

// The setjmp comes first, so a failure in any call below, jpeg_create_compress included, returns
// false, and EncodeJpeg destroys the state either way.
bool WriteJpeg(jpeg_compress_struct* cinfo, JpegErrors* errors, JpegSink* sink,
               const TBitmap& bitmap) {
    if (setjmp(errors->jump)) {
        return false;
    }
    jpeg_create_compress(cinfo);
    // jpeg_create_compress clears the struct apart from err, so the destination is attached after
    // it.
    cinfo->dest = &sink->pub;
    cinfo->image_width = static_cast<JDIMENSION>(bitmap.Width());
    cinfo->image_height = static_cast<JDIMENSION>(bitmap.Height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the fields above must be set first.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, kJpegQuality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row =
            const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

// Width 5 gives 15 bytes of pixels per row, padded to a stride of 16; the header is the 14-byte
// file header plus the 40-byte info header.
std::string EncodeBmp(const TBitmap& bitmap) {
    constexpr uint32_t kHeaderSize = 14 + 40;
    constexpr uint32_t kPixelsPerMeter = 3780;  // 96 dpi
    const uint32_t width = static_cast<uint32_t>(bitmap.Width());
    const uint32_t height = static_cast<uint32_t>(bitmap.Height());
    // Rounds each row up to a multiple of four bytes.
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const uint32_t image_size = stride * height;

    std::string out;
    out.reserve(kHeaderSize + image_size);
    out += "BM";
    PutLe32(out, kHeaderSize + image_size);
    PutLe32(out, 0);  // two reserved words
    // Offset of the pixel data from the start of the file.
    PutLe32(out, kHeaderSize);
    PutLe32(out, 40);
    PutLe32(out, width);
    PutLe32(out, height);  // positive: rows bottom up
    PutLe16(out, 1);       // planes
    PutLe16(out, 24);
    PutLe32(out, 0);  // BI_RGB, uncompressed
    PutLe32(out, image_size);
    PutLe32(out, kPixelsPerMeter);
    PutLe32(out, kPixelsPerMeter);
    PutLe32(out, 0);  // colours used
    PutLe32(out, 0);  // important colours

    // The pixel area starts zeroed, so the padding bytes at the end of each row stay zero.
    const size_t start = out.size();
    out.resize(start + image_size, '\0');
    char* dst = out.data() + start;
    // The first row written is the bitmap's last: for height 3, rows 2, 1, 0.
    for (uint32_t row = 0; row < height; ++row, dst += stride) {
        const uint8_t* src = bitmap.ScanLine(static_cast<int>(height - 1 - row));
        for (uint32_t x = 0; x < width; ++x, src += 3) {
            // BMP stores blue, green, red, so the three source bytes are written in reverse.
            dst[x * 3] = static_cast<char>(src[2]);
            dst[x * 3 + 1] = static_cast<char>(src[1]);
            dst[x * 3 + 2] = static_cast<char>(src[0]);
        }
    }
    return out;
}

std::string EncodePng(const TBitmap& bitmap) {
    std::string out;
    PngSink sink{&out, {}};
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnPngError, OnPngWarning);
    // If either allocation fails, info is null and destroy frees whatever was made.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw Error("PNG encoding failed: out of memory");
    }
    png_set_write_fn(png, &sink, OnPngWrite, OnPngFlush);
    const bool written = WritePng(png, info, bitmap);
    // The state is freed before any throw, on success and on failure alike.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        throw Error(std::string("PNG encoding failed: ") + sink.message);
    }
    return out;
}

std::string EncodeJpeg(const TBitmap& bitmap) {
    std::string out;
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    // The error manager is attached before the struct is created; error_exit is replaced so that
    // errors longjmp back to WriteJpeg.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = OnJpegError;
    errors.pub.output_message = OnJpegMessage;
    JpegSink sink{};
    sink.out = &out;
    sink.pub.init_destination = OnJpegInit;
    sink.pub.empty_output_buffer = OnJpegBufferFull;
    sink.pub.term_destination = OnJpegTerm;
    const bool written = WriteJpeg(&cinfo, &errors, &sink, bitmap);
    jpeg_destroy_compress(&cinfo);
    if (!written) {
        throw Error(std::string("JPEG encoding failed: ") + errors.message);
    }
    return out;
}

}  // namespace hox
