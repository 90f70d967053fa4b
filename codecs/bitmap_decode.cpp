#include "bitmap_codecs.h"

#include <algorithm>
#include <array>

namespace lumigrab::codecs {

namespace {

bool startsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix)
{
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 4> kGifSignature{'G', 'I', 'F', '8'};

// The alpha plane holds one byte per pixel; pixels it does not reach stay opaque.
void applyAlphaPlane(Bitmap& bitmap, std::span<const std::uint8_t> alphaZlib)
{
    const std::vector<std::uint8_t> alpha = detail::inflateUpTo(alphaZlib, bitmap.pixels.size());
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        const std::uint32_t p = bitmap.pixels[i];
        bitmap.pixels[i] = detail::premultiply((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, alpha[i]);
    }
}

}  // namespace

Bitmap decodeImageData(std::span<const std::uint8_t> data, std::span<const std::uint8_t> tables,
                       std::span<const std::uint8_t> alphaZlib)
{
    // An alpha plane belongs to JPEG data only; PNG and GIF carry their own.
    if (startsWith(data, kPngSignature)) return detail::decodePng(data);
    if (startsWith(data, kGifSignature)) return detail::decodeGif(data);

    Bitmap bitmap = detail::decodeJpeg(detail::joinJpegStreams(tables, data));
    if (!alphaZlib.empty()) applyAlphaPlane(bitmap, alphaZlib);
    return bitmap;
}

}  // namespace lumigrab::codecs
