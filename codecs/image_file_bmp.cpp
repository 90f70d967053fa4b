/*
 * Writes a picture as an uncompressed 24-bit BMP: a 54-byte header of little-endian fields, then
 * rows from bottom to top, each pixel laid over white and stored as blue, green, red.
 */
#include "image_file_encoders.h"

#include <array>
#include <limits>
#include <vector>

namespace lumigrab::codecs::detail {

namespace {

constexpr std::uint32_t kHeaderSize = 54;  // file header 14 + BITMAPINFOHEADER 40
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dots per inch

void put16(std::uint8_t* at, std::uint32_t v)
{
    // Low byte first, as BMP fields are little-endian.
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* at, std::uint32_t v)
{
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
}

void writeAll(std::FILE* file, const std::uint8_t* data, std::size_t size)
{
    if (std::fwrite(data, 1, size, file) != size) throw ImageFileError("writing failed");
}

}  // namespace

// 24-bit, bottom-up rows of BGR padded to four bytes.
void writeBmp(const Image& image, std::FILE* file)
{
    // Rows are rounded up to four bytes: width 5 takes 15 bytes and is stored as 16.
    const std::size_t stride = (std::size_t(image.width) * 3 + 3) & ~std::size_t{3};
    const std::size_t pixelBytes = stride * std::size_t(image.height);
    // The file size field is 32 bits and counts the header too.
    if (pixelBytes > std::numeric_limits<std::uint32_t>::max() - kHeaderSize) {
        throw ImageFileError("the picture is too large for a BMP file");
    }

    // Zero-filled, so the compression field at offset 30 means uncompressed and the colour counts
    // are 0.
    std::array<std::uint8_t, kHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    put32(&header[2], static_cast<std::uint32_t>(kHeaderSize + pixelBytes));
    put32(&header[10], kHeaderSize);
    put32(&header[14], 40);
    put32(&header[18], static_cast<std::uint32_t>(image.width));
    // A positive height marks bottom-up rows.
    put32(&header[22], static_cast<std::uint32_t>(image.height));
    put16(&header[26], 1);   // planes
    put16(&header[28], 24);  // bits per pixel
    put32(&header[34], static_cast<std::uint32_t>(pixelBytes));
    put32(&header[38], kPixelsPerMetre);
    put32(&header[42], kPixelsPerMetre);
    writeAll(file, header.data(), header.size());

    // Padding bytes after 3 * width stay zero, since the loop never writes them.
    std::vector<std::uint8_t> row(stride, 0);
    for (int y = image.height; y-- > 0;) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = onWhite(image.at(x, y));
            row[3 * std::size_t(x)] = c.b;
            row[3 * std::size_t(x) + 1] = c.g;
            row[3 * std::size_t(x) + 2] = c.r;
        }
        writeAll(file, row.data(), row.size());
    }
}

}  // namespace lumigrab::codecs::detail
