/*
 * Finds the first tag past the movie header, then reads tags one at a time. Each tag comes back as
 * its code and a bounds-checked view of its body, and position_ moves past that body.
 */
#include "tag_walk.h"

#include "failure.h"
#include "movie_buffer.h"

#include <cstdint>
#include <limits>

namespace kalvex {

std::size_t firstTagOffset(ByteSpan movie)
{
    const unsigned nbits = ByteReader(movie).u8(8) >> 3;
    const unsigned rectBits = 4 * nbits + 5;
    // Byte 8 holding 0x78 gives nbits 15, so the rectangle is 65 bits and takes 9 bytes, and the
    // first tag sits at offset 21.
    return 12 + (rectBits + 7) / 8;
}

Tag TagWalk::next()
{
    const ByteReader reader(movie_);
    const std::uint16_t header = reader.u16(position_);
    position_ += 2;
    // The low six bits hold a short length, and the upper ten bits hold the code; 0x3f means a
    // 32-bit length follows the header.
    std::uint32_t length = header & 0x3fu;
    if (length == 0x3f) {
        length = reader.u32(position_);
        position_ += 4;
    }
    // Positions are 32-bit signed: a long length of 2^31 or more would point backwards.
    if (length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Failure("negative tag length");
    }
    const Tag tag{static_cast<std::uint16_t>(header >> 6), reader.bytes(position_, length)};
    position_ += length;
    return tag;
}

}  // namespace kalvex
