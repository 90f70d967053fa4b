// Decoding the pictures a movie defines into pixels.
#pragma once

#include "movie.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::swf {

// Premultiplied ARGB32 (0xAARRGGBB in native byte order), rows top-down, no padding.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Largest picture accepted: each side and the whole pixel count.
inline constexpr int kMaxBitmapSide = 16384;
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{256} << 20;

// Picture data of DefineBits (with `tables` from JPEGTables, possibly empty), DefineBitsJPEG2,
// DefineBitsJPEG3 and DefineBitsJPEG4: JPEG (with the erroneous-header and split-stream forms
// movies use), PNG or GIF89a, sniffed from the data. `alphaZlib`, when not empty, is the
// zlib-compressed alpha plane of DefineBitsJPEG3/4 (one byte per pixel). Throws ParseError.
Bitmap decodeImageData(std::span<const std::uint8_t> data, std::span<const std::uint8_t> tables = {},
                       std::span<const std::uint8_t> alphaZlib = {});

// DefineBitsLossless (tag 20) or DefineBitsLossless2 (tag 36): `body` is the tag body after the
// character id (format, width, height, colour count for format 3, zlib data). Throws ParseError.
Bitmap decodeLossless(int tagCode, std::span<const std::uint8_t> body);

}  // namespace lumigrab::swf
