// The tags of an uncompressed movie, from the first tag after the header to the End tag.
#pragma once

#include "file_io.h"

#include <cstddef>
#include <cstdint>

namespace kalvex {

namespace tag {
inline constexpr std::uint16_t End = 0;
inline constexpr std::uint16_t DefineBits = 6;
inline constexpr std::uint16_t JPEGTables = 8;
inline constexpr std::uint16_t DefineSound = 14;
inline constexpr std::uint16_t SoundStreamHead = 18;
inline constexpr std::uint16_t SoundStreamBlock = 19;
inline constexpr std::uint16_t DefineBitsLossless = 20;
inline constexpr std::uint16_t DefineBitsJPEG2 = 21;
inline constexpr std::uint16_t DefineBitsJPEG3 = 35;
inline constexpr std::uint16_t DefineBitsLossless2 = 36;
inline constexpr std::uint16_t SoundStreamHead2 = 45;
}  // namespace tag

struct Tag {
    std::uint16_t code = 0;
    ByteSpan body;
};

// Offset of the first tag header: the 12 header bytes and the frame-size rectangle, whose
// length follows from the field width in the top five bits of byte 8.
std::size_t firstTagOffset(ByteSpan movie);

// Reads tag after tag. Every header and body must lie inside the movie: one that does not
// throws Failure. The signature is not looked at.
class TagWalk {
public:
    explicit TagWalk(ByteSpan movie) : movie_(movie), position_(firstTagOffset(movie)) {}

    // The next tag; after the End tag the caller stops.
    Tag next();

private:
    ByteSpan movie_;
    std::size_t position_;
};

}  // namespace kalvex
