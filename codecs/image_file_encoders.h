// The encoders behind writeImageFile. Each writes a whole file to an open stream and throws
// ImageFileError with the reason (without the path) when it cannot.
#pragma once

#include "image_file.h"

#include <cstdint>
#include <cstdio>

namespace lumigrab::codecs::detail {

void writeBmp(const Image& image, std::FILE* file);
void writeJpeg(const Image& image, std::FILE* file, int quality);
void writeGif(const Image& image, std::FILE* file);
void writePng(const Image& image, std::FILE* file);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// A premultiplied pixel laid over white.
inline Rgb onWhite(std::uint32_t p)
{
    const std::uint32_t white = 255 - (p >> 24);
    const auto channel = [white](std::uint32_t c) {
        return static_cast<std::uint8_t>(c + white > 255 ? 255 : c + white);
    };
    return {channel((p >> 16) & 0xFF), channel((p >> 8) & 0xFF), channel(p & 0xFF)};
}

// A premultiplied pixel as straight (unassociated) RGBA bytes.
inline void toStraightRgba(std::uint32_t p, std::uint8_t* out)
{
    const std::uint32_t a = p >> 24;
    const auto channel = [a](std::uint32_t c) {
        if (a == 0) return std::uint8_t{0};
        const std::uint32_t v = (c * 255 + a / 2) / a;
        return static_cast<std::uint8_t>(v > 255 ? 255 : v);
    };
    out[0] = channel((p >> 16) & 0xFF);
    out[1] = channel((p >> 8) & 0xFF);
    out[2] = channel(p & 0xFF);
    out[3] = static_cast<std::uint8_t>(a);
}

}  // namespace lumigrab::codecs::detail
