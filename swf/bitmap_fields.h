// The fields of the bitmap tags as plain values, read once: where a picture's data, alpha
// plane and tables are. codecs/ decodes the pictures from them.
#pragma once

#include "bit_reader.h"

#include "codecs/bitmap.h"

#include <cstdint>
#include <optional>
#include <span>

namespace lumigrab::swf {

// DefineBits, DefineBitsJPEG2, DefineBitsJPEG3 and DefineBitsJPEG4.
struct JpegBitmapFields {
    std::span<const std::uint8_t> image;  // JPEG, PNG or GIF data
    bool usesJpegTables = false;          // DefineBits: the movie's JPEGTables go before the image
    std::span<const std::uint8_t> alpha;  // JPEG3/4: zlib-compressed alpha plane, may be empty
    std::optional<double> deblocking;     // JPEG4: filter strength, 8.8 fixed point
};

// These read a tag body from after its character id, spans pointing into it. Throw ParseError.
JpegBitmapFields readJpegBitmap(BitReader& in, int tagCode);
// DefineBitsLossless and DefineBitsLossless2.
codecs::LosslessPicture readLosslessBitmap(BitReader& in, int tagCode);

}  // namespace lumigrab::swf
