// Decoders for the graph answers: PNG through libpng, JPEG through libjpeg and
// BMP by a reader of the test's own. Each gives the picture as rows of RGB
// pixels, or nothing when the bytes are not a valid file of that form.
#pragma once

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace hox::e2e {

struct TPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;  // Width * Height * 3, rows top to bottom

    // The colour value of a pixel: red in the lowest byte, then green, then blue.
    uint32_t Pixel(int x, int y) const {
        const uint8_t* p = &Rgb[(static_cast<size_t>(y) * Width + x) * 3];
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
};

inline std::optional<TPicture> DecodePng(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGB;
    TPicture picture;
    picture.Width = static_cast<int>(image.width);
    picture.Height = static_cast<int>(image.height);
    picture.Rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

struct TJpegErrorExit {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

inline std::optional<TPicture> DecodeJpeg(const std::string& bytes) {
    jpeg_decompress_struct cinfo;
    TJpegErrorExit error;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = [](j_common_ptr c) {
        std::longjmp(reinterpret_cast<TJpegErrorExit*>(c->err)->jump, 1);
    };
    TPicture picture;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    picture.Width = static_cast<int>(cinfo.output_width);
    picture.Height = static_cast<int>(cinfo.output_height);
    picture.Rgb.resize(static_cast<size_t>(picture.Width) * picture.Height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &picture.Rgb[static_cast<size_t>(cinfo.output_scanline) * picture.Width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return picture;
}

inline uint32_t LittleEndian(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

// A Windows BMP with a BITMAPINFOHEADER, 24 bits per pixel, uncompressed,
// rows bottom up and padded to four bytes.
inline std::optional<TPicture> DecodeBmp(const std::string& bytes) {
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 ||
        LittleEndian(bytes, 2, 4) != bytes.size() || LittleEndian(bytes, 14, 4) != 40 ||
        LittleEndian(bytes, 26, 2) != 1 || LittleEndian(bytes, 28, 2) != 24 ||
        LittleEndian(bytes, 30, 4) != 0) {
        return std::nullopt;
    }
    TPicture picture;
    picture.Width = static_cast<int32_t>(LittleEndian(bytes, 18, 4));
    picture.Height = static_cast<int32_t>(LittleEndian(bytes, 22, 4));
    const size_t offset = LittleEndian(bytes, 10, 4);
    const size_t stride = (static_cast<size_t>(picture.Width) * 3 + 3) / 4 * 4;
    if (picture.Width <= 0 || picture.Height <= 0 ||
        offset + stride * picture.Height != bytes.size()) {
        return std::nullopt;
    }
    picture.Rgb.resize(static_cast<size_t>(picture.Width) * picture.Height * 3);
    for (int y = 0; y < picture.Height; ++y) {
        const size_t row = offset + stride * (picture.Height - 1 - y);
        for (int x = 0; x < picture.Width; ++x) {
            uint8_t* p = &picture.Rgb[(static_cast<size_t>(y) * picture.Width + x) * 3];
            p[0] = static_cast<uint8_t>(bytes[row + x * 3 + 2]);  // BMP stores blue, green, red
            p[1] = static_cast<uint8_t>(bytes[row + x * 3 + 1]);
            p[2] = static_cast<uint8_t>(bytes[row + x * 3]);
        }
    }
    return picture;
}

}  // namespace hox::e2e
