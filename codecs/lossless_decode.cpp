/*
 * Decodes a zlib-compressed lossless bitmap in one of three layouts into a Bitmap of 32-bit pixels
 * with alpha in the top byte. decodeLossless checks the format, colour count and size, works out
 * the exact byte count the layout needs, and inflates no more than that. It then hands the bytes
 * to the layout's decoder, which reads rows at their padded stride.
 */
#include "bitmap_codecs.h"

#include <algorithm>
#include <array>
#include <string>

namespace lumigrab::codecs {

namespace {

// Values of LosslessPicture::format; decodeLossless rejects any other value.
constexpr int kColourMapped = 3;
constexpr int kRgb15 = 4;
constexpr int kRgb32 = 5;
// Deflate cannot expand more than this; a size claim beyond it is a lie.
constexpr std::uint64_t kMaxInflateRatio = 1032;

std::uint32_t opaque(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Premultiplied colour from the file; channels above alpha are clamped so later blending stays in range.
std::uint32_t premultiplied(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    // Example: a=128 and r=200 keep red at 128, so no channel exceeds its alpha.
    return (a << 24) | (std::min(r, a) << 16) | (std::min(g, a) << 8) | std::min(b, a);
}

// Bytes the inflated data must hold. A colour map needs its table followed by rows padded to four
// bytes, RGB15 needs rows of an even pixel count at two bytes each, and the other format needs
// four bytes a pixel.
std::size_t expectedSize(bool withAlpha, const LosslessPicture& h)
{
    const auto w = static_cast<std::size_t>(h.width);
    const auto rows = static_cast<std::size_t>(h.height);
    switch (h.format) {
    case kColourMapped:
        // Example: 16 colours with alpha, width 5 and height 2 give 64 table bytes plus 8 x 2
        // index bytes, 80 in all.
        return static_cast<std::size_t>(h.colours) * (withAlpha ? 4 : 3) + ((w + 3) & ~std::size_t{3}) * rows;
    case kRgb15:
        // Width 3 pads to 4 pixels, 8 bytes a row, so each row starts four-byte aligned.
        return ((w + 1) & ~std::size_t{1}) * 2 * rows;
    default:
        return w * 4 * rows;
    }
}

void decodeColourMapped(bool withAlpha, const LosslessPicture& h, std::span<const std::uint8_t> data, Bitmap& out)
{
    // Indices past the table give black, transparent in tag 36.
    std::array<std::uint32_t, 256> table{};
    table.fill(withAlpha ? 0 : opaque(0, 0, 0));
    const std::size_t entry = withAlpha ? 4 : 3;
    for (std::size_t i = 0; i < static_cast<std::size_t>(h.colours); ++i) {
        const std::uint8_t* c = &data[i * entry];
        table[i] = withAlpha ? premultiplied(c[3], c[0], c[1], c[2]) : opaque(c[0], c[1], c[2]);
    }
    const std::size_t stride = (static_cast<std::size_t>(h.width) + 3) & ~std::size_t{3};
    // Indices start right after the table; each row is read at the padded stride, but only its
    // first width bytes are used.
    const std::uint8_t* indices = data.data() + h.colours * entry;
    for (int y = 0; y < h.height; ++y) {
        const std::uint8_t* row = indices + y * stride;
        for (int x = 0; x < h.width; ++x) out.pixels[std::size_t(y) * h.width + x] = table[row[x]];
    }
}

void decodeRgb15(const LosslessPicture& h, std::span<const std::uint8_t> data, Bitmap& out)
{
    const std::size_t stride = ((static_cast<std::size_t>(h.width) + 1) & ~std::size_t{1}) * 2;
    // Stretches 5 bits to 8 by repeating the top bits: 31 gives 255, 16 gives 132.
    const auto widen = [](std::uint32_t v) { return (v << 3) | (v >> 2); };
    for (int y = 0; y < h.height; ++y) {
        const std::uint8_t* row = data.data() + y * stride;
        for (int x = 0; x < h.width; ++x) {
            const std::uint32_t v = (std::uint32_t{row[2 * x]} << 8) | row[2 * x + 1];  // big-endian bit fields
            out.pixels[std::size_t(y) * h.width + x] = opaque(widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31));
        }
    }
}

void decodeRgb32(bool withAlpha, std::span<const std::uint8_t> data, Bitmap& out)
{
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        const std::uint8_t* p = &data[4 * i];
        // With alpha the bytes are alpha, red, green, blue; without it the first byte is skipped.
        out.pixels[i] = withAlpha ? premultiplied(p[0], p[1], p[2], p[3]) : opaque(p[1], p[2], p[3]);
    }
}

}  // namespace

Bitmap decodeLossless(const LosslessPicture& h)
{
    const bool withAlpha = h.withAlpha;
    // RGB15 has no alpha channel, so it is valid only without alpha.
    const bool known = h.format == kColourMapped || h.format == kRgb32 || (h.format == kRgb15 && !withAlpha);
    if (!known) {
        throw DecodeError("lossless bitmap: format " + std::to_string(h.format) + " is not valid " +
                          (withAlpha ? "with alpha" : "without alpha"));
    }
    // The table is what one byte can index.
    if (h.format == kColourMapped && (h.colours < 1 || h.colours > 256)) {
        throw DecodeError("lossless bitmap: " + std::to_string(h.colours) + " colours do not fit a table of 1 to 256");
    }
    detail::checkBitmapSize(h.width, h.height, "lossless bitmap");

    const std::size_t expected = expectedSize(withAlpha, h);
    // Rejects the picture before inflating: 100 bytes of zlib data can give at most 103200 bytes.
    if (expected > h.zlib.size() * kMaxInflateRatio) {
        throw DecodeError("lossless bitmap: " + std::to_string(h.width) + " x " + std::to_string(h.height) +
                         " pixels need " + std::to_string(expected) + " bytes, more than " +
                         std::to_string(h.zlib.size()) + " bytes of zlib data can hold");
    }
    // Inflation stops at the expected size, so surplus data is ignored and only a short result
    // fails.
    const std::vector<std::uint8_t> data = detail::inflateUpTo(h.zlib, expected);
    if (data.size() < expected) {
        throw DecodeError("lossless bitmap: pixel data is short, " + std::to_string(data.size()) + " of " +
                         std::to_string(expected) + " bytes");
    }

    Bitmap bitmap{h.width, h.height, std::vector<std::uint32_t>(std::size_t(h.width) * h.height)};
    if (h.format == kColourMapped) decodeColourMapped(withAlpha, h, data, bitmap);
    else if (h.format == kRgb15) decodeRgb15(h, data, bitmap);
    else decodeRgb32(withAlpha, data, bitmap);
    return bitmap;
}

}  // namespace lumigrab::codecs
