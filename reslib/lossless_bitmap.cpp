#include "lossless_bitmap.h"

#include "failure.h"
#include "movie_buffer.h"
#include "zlib_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace kalvex {
namespace {

constexpr std::size_t bmpHeadersSize = 54;

// Sizes of the inflated data, from the bitmap's fields.
struct Layout {
    std::uint64_t sourceTableBytes = 0;
    std::uint64_t rowBytes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint64_t inflatedSize(const LosslessBitmap& b) const { return sourceTableBytes + rowBytes * b.height; }
};

Layout layoutOf(const LosslessBitmap& b)
{
    switch (b.format) {
    case 3:
        return {std::uint64_t{b.colours} * (b.alpha ? 4 : 3), (b.width + 3u) & ~3u, 8};
    case 4:
        return {0, ((b.width + 1u) & ~1u) * 2u, 16};
    default:
        return {0, std::uint64_t{b.width} * 4, 32};
    }
}

void putU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    putU16(out, at, v & 0xffff);
    putU16(out, at + 2, v >> 16);
}

// BMP colour table entries (blue, green, red, fourth byte) from the source's red, green,
// blue and, with alpha, alpha.
void appendColourTable(std::vector<std::uint8_t>& head, ByteSpan source, bool alpha)
{
    const std::size_t entry = alpha ? 4 : 3;
    for (std::size_t i = 0; i + entry <= source.size(); i += entry) {
        head.insert(head.end(), {source[i + 2], source[i + 1], source[i], alpha ? source[i + 3] : std::uint8_t{0}});
    }
}

// Pixels of one row in BMP's byte order: 15-bit pixels are stored high byte first where BMP
// wants X1R5G5B5 low byte first; 32-bit pixels go from alpha, red, green, blue to blue, green,
// red, alpha.
void toBmpByteOrder(std::uint8_t* row, std::size_t length, std::uint8_t format)
{
    if (format == 4) {
        for (std::size_t i = 0; i + 2 <= length; i += 2) {
            std::uint16_t pixel;
            std::memcpy(&pixel, row + i, 2);
            pixel = __builtin_bswap16(pixel);
            std::memcpy(row + i, &pixel, 2);
        }
    } else if (format == 5) {
        for (std::size_t i = 0; i + 4 <= length; i += 4) {
            std::uint32_t pixel;
            std::memcpy(&pixel, row + i, 4);
            pixel = __builtin_bswap32(pixel);
            std::memcpy(row + i, &pixel, 4);
        }
    }
}

// Rows bottom-up, as BMP keeps them, with their pixels in BMP's byte order: each row trades
// places with its mirror and both are converted while they are at hand.
void toBmpRows(std::span<std::uint8_t> pixels, std::size_t rowBytes, std::size_t rows, std::uint8_t format)
{
    for (std::size_t top = 0, bottom = rows; top < bottom; ++top, --bottom) {
        std::uint8_t* const upper = pixels.data() + top * rowBytes;
        std::uint8_t* const lower = pixels.data() + (bottom - 1) * rowBytes;
        toBmpByteOrder(upper, rowBytes, format);
        if (upper == lower) break;
        toBmpByteOrder(lower, rowBytes, format);
        std::swap_ranges(upper, upper + rowBytes, lower);
    }
}

}  // namespace

std::optional<LosslessBitmap> parseLosslessBitmap(ByteSpan body, bool alpha)
{
    const ByteReader reader(body);
    LosslessBitmap b;
    b.id = reader.u16(0);
    b.format = reader.u8(2);
    b.width = reader.u16(3);
    b.height = reader.u16(5);
    b.alpha = alpha;
    if (b.format == 3) {
        b.colours = reader.u8(7) + 1u;
        b.zlibData = reader.from(8);
    } else {
        b.zlibData = reader.from(7);
    }
    if (b.format < 3 || b.format > 5) return std::nullopt;
    return b;
}

BmpFile toBmp(const LosslessBitmap& bitmap)
{
    const Layout layout = layoutOf(bitmap);
    const std::uint64_t inflated = layout.inflatedSize(bitmap);
    if (inflated > zlibMaxRatio * bitmap.zlibData.size()) throw Failure("bitmap larger than its data can hold");
    const std::uint64_t pixelBytes = inflated - layout.sourceTableBytes;
    const std::uint64_t tableBytes = std::uint64_t{bitmap.colours} * 4;
    const std::uint64_t fileSize = bmpHeadersSize + tableBytes + pixelBytes;
    if (fileSize > std::numeric_limits<std::uint32_t>::max()) throw Failure("bitmap too large for a BMP file");

    const auto size = static_cast<std::size_t>(inflated);
    auto data = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::size_t produced = size > 0 ? Inflater(bitmap.zlibData).inflateInto({data.get(), size}) : 0;
    // A stream that ends early leaves zero bytes behind it.
    std::fill(data.get() + produced, data.get() + size, std::uint8_t{0});

    BmpFile bmp;
    bmp.head.assign(bmpHeadersSize, 0);
    bmp.head[0] = 'B';
    bmp.head[1] = 'M';
    putU32(bmp.head, 2, static_cast<std::uint32_t>(fileSize));
    putU32(bmp.head, 10, static_cast<std::uint32_t>(bmpHeadersSize + tableBytes));
    putU32(bmp.head, 14, 40);
    putU32(bmp.head, 18, bitmap.width);
    putU32(bmp.head, 22, bitmap.height);
    putU16(bmp.head, 26, 1);
    putU16(bmp.head, 28, layout.bitsPerPixel);
    // A shorter table than the bit depth allows must be counted, or readers look for 256 entries.
    if (bitmap.format == 3) putU32(bmp.head, 46, bitmap.colours);
    const auto tableSize = static_cast<std::size_t>(layout.sourceTableBytes);
    appendColourTable(bmp.head, {data.get(), tableSize}, bitmap.alpha);

    toBmpRows({data.get() + tableSize, size - tableSize}, static_cast<std::size_t>(layout.rowBytes), bitmap.height,
              bitmap.format);
    bmp.inflated = std::move(data);
    bmp.size = size;
    bmp.rowsOffset = tableSize;
    return bmp;
}

}  // namespace kalvex
