/*
 * Walks the tag stream of an uncompressed movie after its fixed header and passes each tag's code
 * and body to the callback in file order. Every length is checked against the bytes still left
 * before it is used, so the callback only receives spans inside the movie.
 */
#include "tag_walk.h"

namespace lumigrab::cli {

void forEachTag(std::span<const std::uint8_t> movie,
                const std::function<void(std::uint16_t code, std::span<const std::uint8_t> body)>& visit)
{
    if (movie.size() < 9) throw TagWalkError("the movie ends inside its header");
    // The top 5 bits of byte 8 give the width of each frame-size rectangle field. The rectangle
    // spans 5 + 4 × nbits bits, rounded up to whole bytes. Example: nbits 15 gives 65 bits, so 9
    // bytes, and tags start at 8 + 9 + 4 = 21, past the frame rate and frame count.
    const std::size_t nbits = movie[8] >> 3;
    const std::size_t rectBytes = (5 + 4 * nbits + 7) / 8;
    std::size_t p = 8 + rectBytes + 4;
    // If the header claims more bytes than the movie holds, p starts past the end and no tag is
    // visited.
    while (p < movie.size()) {
        if (movie.size() - p < 2) throw TagWalkError("the movie ends inside a tag header");
        const auto header = static_cast<std::uint16_t>(movie[p] | movie[p + 1] << 8);
        p += 2;
        // The low 6 bits hold the length. The value 0x3F marks a long header, whose 32-bit
        // little-endian length follows.
        std::size_t length = header & 0x3Fu;
        if (length == 0x3F) {
            if (movie.size() - p < 4) throw TagWalkError("the movie ends inside a tag header");
            length = movie[p] | movie[p + 1] << 8 | movie[p + 2] << 16 | std::size_t{movie[p + 3]} << 24;
            p += 4;
        }
        // The check compares against the bytes left rather than computing p + length, so a huge
        // 32-bit length cannot wrap around.
        if (movie.size() - p < length) throw TagWalkError("a tag runs past the end of the movie");
        const auto code = static_cast<std::uint16_t>(header >> 6);
        // Code 0 ends the walk, and the End tag itself is not visited.
        if (code == 0) return;
        visit(code, movie.subspan(p, length));
        p += length;
    }
}

}  // namespace lumigrab::cli
