// The picture decoders behind decodeImageData and decodeLossless, one per file format.
#pragma once

#include "bitmap.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::codecs::detail {

// Throws DecodeError unless a width x height picture fits the size limits.
void checkBitmapSize(std::int64_t width, std::int64_t height, const char* what);

// Inflates a zlib stream into at most `limit` bytes; stops early at the end of the stream or at
// damaged data, returning what came out before. Nothing is allocated beyond `limit`.
std::vector<std::uint8_t> inflateUpTo(std::span<const std::uint8_t> zlib, std::size_t limit);

// One JPEG stream made of the pieces movies store: JPEGTables and DefineBits data, the
// FF D9 FF D8 header some encoders put in front, and tables and image split into two streams.
// Throws DecodeError when no markers can be found.
std::vector<std::uint8_t> joinJpegStreams(std::span<const std::uint8_t> tables,
                                          std::span<const std::uint8_t> data);

Bitmap decodeJpeg(std::span<const std::uint8_t> jpeg);
Bitmap decodePng(std::span<const std::uint8_t> png);
Bitmap decodeGif(std::span<const std::uint8_t> gif);

// Premultiplies colour by alpha with rounding: the form Bitmap pixels take.
inline std::uint32_t premultiply(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    const auto mul = [a](std::uint32_t c) {
        const std::uint32_t t = c * a + 128;
        return (t + (t >> 8)) >> 8;
    };
    return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

}  // namespace lumigrab::codecs::detail
