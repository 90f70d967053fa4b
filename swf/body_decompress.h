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

}  // namespace lumigrab::swf
