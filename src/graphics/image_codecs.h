// The file forms of a bitmap for graph answers: BMP, PNG and JPEG, each
// returned as the complete file's bytes (owned by the caller). The bitmap is
// only read. Safe on any thread; each call keeps its own encoder state.
#pragma once

#include <string>

#include "graphics/canvas.h"

namespace hox {

// Windows BMP: file header, BITMAPINFOHEADER, 24 bits per pixel, rows bottom
// up, each padded to a multiple of 4 bytes, 96 dpi.
std::string EncodeBmp(const TBitmap& bitmap);

// PNG: 8-bit RGB, no interlacing, zlib level 7, the Sub filter on every row,
// image data in chunks of at most 65535 bytes. Throws EError when libpng
// refuses (for example an empty bitmap).
std::string EncodePng(const TBitmap& bitmap);

// JPEG: baseline (not progressive), quality 90, 24-bit colour. Throws EError
// when libjpeg refuses (for example an empty bitmap).
std::string EncodeJpeg(const TBitmap& bitmap);

}  // namespace hox
