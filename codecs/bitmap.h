// Decoding the pictures a movie defines into pixels.
#pragma once

#include "decode_error.h"

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::codecs {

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
// zlib-compressed alpha plane of DefineBitsJPEG3/4 (one byte per pixel). Throws DecodeError.
Bitmap decodeImageData(std::span<const std::uint8_t> data, std::span<const std::uint8_t> tables = {},
                       std::span<const std::uint8_t> alphaZlib = {});

// A lossless bitmap as a DefineBitsLossless tag stores it, its fields already read.
struct LosslessPicture {
    bool withAlpha = false;  // colours with alpha (DefineBitsLossless2)
    int format = 0;          // 3 colour-mapped, 4 15-bit RGB, 5 32-bit
    int width = 0;
    int height = 0;
    int colours = 0;  // colour table entries, format 3 only
    std::span<const std::uint8_t> zlib;
};

// Throws DecodeError.
Bitmap decodeLossless(const LosslessPicture& picture);

}  // namespace lumigrab::codecs
