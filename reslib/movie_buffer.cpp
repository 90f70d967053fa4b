/*
 * Bounds-checked little-endian reads over one byte range. Every accessor goes through bytes or
 * from, so a read that would leave the range throws Failure instead of touching memory outside it.
 */
#include "movie_buffer.h"

#include "failure.h"

namespace kalvex {

ByteSpan ByteReader::bytes(std::size_t at, std::size_t length) const
{
    // Length is compared against the room left after at, so at + length is never computed and
    // cannot wrap around for huge values.
    if (at > bytes_.size() || length > bytes_.size() - at) throw Failure("read past the end of the data");
    return bytes_.subspan(at, length);
}

ByteSpan ByteReader::from(std::size_t at) const
{
    if (at > bytes_.size()) throw Failure("read past the end of the data");
    return bytes_.subspan(at);
}

std::uint8_t ByteReader::u8(std::size_t at) const { return bytes(at, 1)[0]; }

std::uint16_t ByteReader::u16(std::size_t at) const
{
    const ByteSpan b = bytes(at, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ByteReader::u32(std::size_t at) const
{
    const ByteSpan b = bytes(at, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

}  // namespace kalvex
