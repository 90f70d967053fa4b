// Small movies built in code for the Windows tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace kalvex::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes front, std::span<const std::uint8_t> back);

Bytes le16(std::uint16_t v);
Bytes le32(std::uint32_t v);

// A tag with its short header, or the long one when the body needs it.
Bytes tag(std::uint16_t code, std::span<const std::uint8_t> body);

// An uncompressed movie: a one-byte frame rectangle (field width 0), rate, count, `tags`.
Bytes uncompressedMovie(std::uint8_t version, std::span<const std::uint8_t> tags);

// zlib's stream of `data` at the default level, and back.
Bytes deflate(std::span<const std::uint8_t> data);
Bytes inflate(std::span<const std::uint8_t> stream);

// The compressed form of an uncompressed movie: its first 8 bytes, then the rest deflated.
Bytes compressedMovie(std::span<const std::uint8_t> movie);

}  // namespace kalvex::testing
