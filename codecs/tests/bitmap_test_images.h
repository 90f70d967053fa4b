// Pictures encoded in the test from known pixels, to feed the bitmap decoders.
#pragma once

#include <cstdint>
#include <vector>

namespace lumigrab::codecs::test {

using Bytes = std::vector<std::uint8_t>;

// Opaque 0xRRGGBB pixels, rows top-down.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

// A picture of four flat quadrants (red, green, blue, white), each a whole number of 8x8 blocks,
// so a JPEG of it decodes close to the exact colours.
RgbPicture quadrants(int width, int height);

enum class JpegKind { Colour, Grey, Progressive };

// JPEG at quality 100 without chroma subsampling.
Bytes encodeJpeg(const RgbPicture& picture, JpegKind kind = JpegKind::Colour);

// The same as two abbreviated streams: tables only, then the image without tables.
struct SplitJpeg {
    Bytes tables;
    Bytes image;
};
SplitJpeg encodeJpegSplit(const RgbPicture& picture);

// PNG of straight RGBA bytes.
Bytes encodePng(int width, int height, const Bytes& rgba);

Bytes concat(std::initializer_list<Bytes> parts);

}  // namespace lumigrab::codecs::test
