// The picture encoders, checked by reading their output back: a BMP reader of
// our own, libpng, libjpeg and zlib for the insides of the PNG.
#include "graphics/image_codecs.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os/errors.h"

namespace hox {
namespace {

// A picture whose every pixel differs from its neighbours (smooth = false) or
// a gentle gradient that JPEG can keep close (smooth = true).
TBitmap MakePicture(int width, int height, bool smooth) {
    TBitmap bmp(width, height);
    // With the pen in clNone, the 1x1 rectangles get no black outline.
    bmp.Pen.Color = clNone;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t c;
            if (smooth) {
                // Red rises with x and green with y from 0 to 255, while blue stays 0x80. The
                // max(...,1) avoids dividing by zero for a side of 1; for example, width 160 gives
                // red = x * 255 / 159.
                c = (x * 255 / std::max(width - 1, 1)) | (y * 255 / std::max(height - 1, 1)) << 8 |
                    0x80 << 16;
            } else {
                // The multiplications and the xor scatter the values, so neighbouring pixels
                // differ. The mask clears the top byte and keeps 24 bits of colour.
                c = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
                c &= 0xFFFFFF;
            }
            bmp.Brush.Color = c;
            bmp.Rectangle(x, y, x + 1, y + 1);
        }
    }
    return bmp;
}

uint32_t Le32(const std::string& s, size_t at) {
    // Reads four bytes least significant first. The cast through uint8_t stops a byte of 0x80 or
    // more from sign-extending where char is signed.
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + k])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

uint16_t Le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

// This is the big-endian counterpart, used for PNG chunk lengths, header fields and CRCs.
uint32_t Be32(const std::string& s, size_t at) {
    const auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + k])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

TEST(BmpTest, HeadersAndPaddedBottomUpRows) {
    // Widths 1 to 4 cover every remainder of width * 3 modulo 4. The stride rounds width * 3 up to
    // a multiple of four; for example, width 5 gives 15 bytes, a stride of 16 and one pad byte.
    for (int width : {1, 2, 3, 4, 5, 17}) {
        const int height = 3;
        const TBitmap bmp = MakePicture(width, height, false);
        const std::string file = EncodeBmp(bmp);
        const uint32_t stride = (width * 3 + 3) / 4 * 4;
        // The 54 bytes are the 14-byte file header plus the 40-byte info header whose size is
        // checked at offset 14.
        ASSERT_EQ(file.size(), 54 + stride * height) << width;
        EXPECT_EQ(file.substr(0, 2), "BM");
        EXPECT_EQ(Le32(file, 2), file.size());
        EXPECT_EQ(Le32(file, 6), 0u);
        EXPECT_EQ(Le32(file, 10), 54u);
        EXPECT_EQ(Le32(file, 14), 40u);
        EXPECT_EQ(Le32(file, 18), static_cast<uint32_t>(width));
        EXPECT_EQ(Le32(file, 22), static_cast<uint32_t>(height));
        EXPECT_EQ(Le16(file, 26), 1);
        EXPECT_EQ(Le16(file, 28), 24);
        EXPECT_EQ(Le32(file, 30), 0u);
        EXPECT_EQ(Le32(file, 34), stride * height);
        for (int y = 0; y < height; ++y) {
            // The height at offset 22 is positive, so rows are stored bottom-up, and row y sits at
            // height - 1 - y.
            const size_t row = 54 + static_cast<size_t>(height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                const size_t at = row + x * 3;
                // The bytes of a pixel come in file order blue, green, red. Reassembled with red
                // in the low byte, they must equal Pixel.
                const TColor c = static_cast<uint8_t>(file[at + 2]) |
                                 static_cast<uint8_t>(file[at + 1]) << 8 |
                                 static_cast<uint8_t>(file[at]) << 16;
                ASSERT_EQ(c, bmp.Pixel(x, y)) << width << ": " << x << "," << y;
            }
            // The pad bytes after width * 3 up to the stride must be zero.
            for (size_t pad = width * 3; pad < stride; ++pad) {
                EXPECT_EQ(file[row + pad], '\0');
            }
        }
    }
}

TEST(BmpTest, EmptyBitmapGivesHeadersOnly) {
    // A bitmap with no size still gets both headers, and the size field at offset 2 counts only
    // them.
    const std::string file = EncodeBmp(TBitmap());
    EXPECT_EQ(file.size(), 54u);
    EXPECT_EQ(Le32(file, 2), 54u);
}

TEST(PngTest, LibpngReadsBackTheSamePixels) {
    // libpng decodes to PNG_FORMAT_RGB, three bytes per pixel, top row first. That must equal
    // ScanLine byte for byte, which 300x200 checks over long rows.
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{7, 3}, std::pair{300, 200}}) {
        const TBitmap bmp = MakePicture(width, height, false);
        const std::string file = EncodePng(bmp);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()))
            << image.message;
        EXPECT_EQ(image.width, static_cast<uint32_t>(width));
        EXPECT_EQ(image.height, static_cast<uint32_t>(height));
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            << image.message;
        for (int y = 0; y < height; ++y) {
            ASSERT_EQ(0, std::memcmp(pixels.data() + static_cast<size_t>(y) * width * 3,
                                     bmp.ScanLine(y), static_cast<size_t>(width) * 3))
                << "row " << y;
        }
    }
}

// The chunk layout: RGB 8 bit without interlacing, image data in chunks of at
// most 65535 bytes, and every row filtered with Sub (filter byte 1).
TEST(PngTest, ChunksOfAtMost65535BytesAndSubFilterOnEveryRow) {
    const int width = 400, height = 300;
    // 400x300 gives 300 rows of 1201 bytes, 360300 bytes before compression. The scattered pixels
    // compress poorly, so that needs several 65535-byte chunks.
    const std::string file = EncodePng(MakePicture(width, height, false));
    ASSERT_EQ(file.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::vector<std::string> types;
    std::string idat;
    int idatChunks = 0;
    for (size_t at = 8; at < file.size();) {
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, that is length +
        // 12 bytes. These checks keep every read inside the string.
        ASSERT_LE(at + 12, file.size());
        const uint32_t length = Be32(file, at);
        ASSERT_LE(at + 12 + length, file.size());
        const std::string type = file.substr(at + 4, 4);
        const std::string data = file.substr(at + 8, length);
        // The CRC covers the type and the data but not the length, chained through zlib's crc32.
        const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4),
                                reinterpret_cast<const Bytef*>(data.data()), length);
        EXPECT_EQ(Be32(file, at + 8 + length), crc) << type;
        if (type == "IHDR") {
            ASSERT_EQ(length, 13u);
            EXPECT_EQ(Be32(data, 0), static_cast<uint32_t>(width));
            EXPECT_EQ(Be32(data, 4), static_cast<uint32_t>(height));
            EXPECT_EQ(data[8], 8);   // bit depth
            EXPECT_EQ(data[9], 2);   // truecolour
            EXPECT_EQ(data[12], 0);  // no interlacing
        } else if (type == "IDAT") {
            EXPECT_LE(length, 65535u);
            // The IDAT payloads are joined in file order because together they form one zlib
            // stream.
            idat += data;
            ++idatChunks;
        }
        types.push_back(type);
        at += 12 + length;
    }
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_GT(idatChunks, 2);  // the picture is big enough to need several

    const size_t rowBytes = 1 + static_cast<size_t>(width) * 3;
    // The spare byte lets a stream longer than expected show up as a wrong rawSize at the next
    // check.
    std::vector<Bytef> raw(rowBytes * height + 1);
    uLongf rawSize = raw.size();
    ASSERT_EQ(
        uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
        Z_OK);
    ASSERT_EQ(rawSize, rowBytes * height);
    for (int y = 0; y < height; ++y) {
        // The inflated rows start every rowBytes bytes, each with its filter byte.
        ASSERT_EQ(raw[y * rowBytes], 1) << "row " << y;
    }
}

// Markers of a JPEG file up to the start of the scan.
std::vector<int> JpegMarkers(const std::string& file) {
    // This starts after the two SOI bytes. Each segment is 0xFF, the marker byte and a big-endian
    // length that counts its own two bytes, so the next marker is 2 + length further on. The loop
    // stops at SOS (0xDA), at a byte other than 0xFF, or when fewer than four bytes remain.
    std::vector<int> markers;
    size_t at = 2;
    while (at + 4 <= file.size() && static_cast<uint8_t>(file[at]) == 0xFF) {
        const int marker = static_cast<uint8_t>(file[at + 1]);
        markers.push_back(marker);
        if (marker == 0xDA) {
            break;
        }
        at += 2 + (static_cast<uint8_t>(file[at + 2]) << 8 | static_cast<uint8_t>(file[at + 3]));
    }
    return markers;
}

TEST(JpegTest, BaselineQuality90ThatLibjpegDecodesClosely) {
    const int width = 160, height = 90;
    // The smooth gradient keeps the decoded error within the limits checked at the end: at most 8
    // per channel and a mean below 1.5.
    const TBitmap bmp = MakePicture(width, height, true);
    const std::string file = EncodeJpeg(bmp);
    ASSERT_GT(file.size(), 4u);
    EXPECT_EQ(static_cast<uint8_t>(file[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(file[1]), 0xD8);
    const std::vector<int> markers = JpegMarkers(file);
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC0), markers.end());  // SOF0, baseline
    EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC2), markers.end());  // not progressive

    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error manager from jpeg_std_error exits the process on a fatal error, so a broken file
    // ends the whole run rather than one assertion.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(cinfo.image_width, static_cast<JDIMENSION>(width));
    EXPECT_EQ(cinfo.image_height, static_cast<JDIMENSION>(height));
    EXPECT_EQ(cinfo.num_components, 3);
    EXPECT_FALSE(cinfo.progressive_mode);
    // Quality 90 scales the standard luminance table by 20 %: its first entry 16 becomes 3.
    ASSERT_NE(cinfo.quant_tbl_ptrs[0], nullptr);
    EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[0], 3);
    // JCS_RGB makes libjpeg return RGB rows that compare directly with ScanLine.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    int worst = 0;
    int64_t total = 0;
    for (int y = 0; y < height; ++y) {
        JSAMPROW rows[] = {row.data()};
        ASSERT_EQ(jpeg_read_scanlines(&cinfo, rows, 1), 1u);
        const uint8_t* want = bmp.ScanLine(y);
        for (int i = 0; i < width * 3; ++i) {
            // Both bytes are promoted to int before the subtraction, so abs sees a negative
            // difference rather than a wrapped one.
            const int diff = std::abs(row[i] - want[i]);
            worst = std::max(worst, diff);
            total += diff;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    EXPECT_LE(worst, 8);
    EXPECT_LT(static_cast<double>(total) / (width * height * 3), 1.5);
}

TEST(EncoderTest, EmptyBitmapIsRefusedWithAnError) {
    // A zero width, or zero height as in 5x0, throws EError from both PNG and JPEG, while
    // EncodeBmp gave headers only. The 2x2 encodes after the throws must still give output.
    const TBitmap empty;
    EXPECT_THROW(EncodePng(empty), EError);
    EXPECT_THROW(EncodeJpeg(empty), EError);
    TBitmap flat(5, 0);
    EXPECT_THROW(EncodePng(flat), EError);
    EXPECT_THROW(EncodeJpeg(flat), EError);
    // The encoders are fine afterwards.
    EXPECT_FALSE(EncodePng(TBitmap(2, 2)).empty());
    EXPECT_FALSE(EncodeJpeg(TBitmap(2, 2)).empty());
}

}  // namespace
}  // namespace hox
