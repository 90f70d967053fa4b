// DefineBitsLossless and DefineBitsLossless2 tags: their fields, and their pixels turned into
// a BMP file.
#pragma once

#include "file_io.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kalvex {

struct LosslessBitmap {
    std::uint16_t id = 0;
    std::uint8_t format = 0;  // 3 colour-mapped, 4 15-bit, 5 32-bit
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    unsigned colours = 0;  // entries of the colour table, format 3 only
    bool alpha = false;    // DefineBitsLossless2: four bytes per colour table entry
    ByteSpan zlibData;
};

// Reads the fields of a lossless bitmap tag body; throws Failure when the body is shorter
// than its fixed fields. None for a format the tags do not define.
std::optional<LosslessBitmap> parseLosslessBitmap(ByteSpan body, bool alpha);

// A BMP file of the bitmap: headers and colour table, then the pixel rows bottom-up.
struct BmpFile {
    std::vector<std::uint8_t> head;
    std::unique_ptr<std::uint8_t[]> inflated;  // the source colour table, then the rows
    std::size_t size = 0;
    std::size_t rowsOffset = 0;
    ByteSpan rows() const { return {inflated.get() + rowsOffset, size - rowsOffset}; }
};

// Inflates the bitmap's pixels and lays them out as BMP wants them. Throws Failure on damaged
// zlib data or a size its zlib data cannot possibly inflate to.
BmpFile toBmp(const LosslessBitmap& bitmap);

}  // namespace kalvex
