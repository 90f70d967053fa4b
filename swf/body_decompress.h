// The body of a compressed movie (everything after its first 8 bytes) made plain.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::swf {

// CWS: one zlib stream. Output stops at `expected` bytes; a stream that ends early (a cut
// movie) yields what it holds. Throws ParseError on corrupt data.
std::vector<std::uint8_t> inflateBody(std::span<const std::uint8_t> data, std::size_t expected);

// ZWS: a 4-byte compressed length, 5 bytes of LZMA properties, then raw LZMA data.
std::vector<std::uint8_t> unlzmaBody(std::span<const std::uint8_t> data, std::size_t expected);

// The uncompressed form of a whole movie file held in memory: an FWS movie as it is; a CWS or
// ZWS movie with its body inflated, its signature "FWS" and its length field the bytes it now
// holds (a cut movie keeps what its data gives). Throws ParseError for a file that is no
// movie, a length field past the movie limit, or data that does not inflate.
std::vector<std::uint8_t> uncompressedMovie(std::span<const std::uint8_t> file);

}  // namespace lumigrab::swf
