// The body of a compressed movie (everything after its first 8 bytes) made plain.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::swf {

// How a compressed body's stream ended.
enum class StreamEnd {
    Complete,  // the stream's end mark, or as many bytes as were asked for
    Cut,       // the data ran out before either
    Damaged,   // the data does not decode
};

struct StreamResult {
    StreamEnd end = StreamEnd::Complete;
    std::uint64_t produced = 0;  // plain bytes handed on
    std::string problem;         // why, when Damaged
};

// Gives the next piece of compressed data, valid until the next call; an empty piece at the end.
using PieceSource = std::function<std::span<const std::uint8_t>()>;
// Takes the next piece of plain data (at most 64 KiB at a time).
using PieceSink = std::function<void(std::span<const std::uint8_t>)>;

// A source giving all of `data` at once.
PieceSource wholeSource(std::span<const std::uint8_t> data);

// Streams one zlib stream from `in` to `out` in fixed-size steps, stopping after `limit` plain
// bytes. `checkTrailer` false leaves the Adler-32 sum unchecked: the body has to inflate,
// nothing more.
StreamResult inflateStream(const PieceSource& in, const PieceSink& out,
                           std::uint64_t limit = std::numeric_limits<std::uint64_t>::max(),
                           bool checkTrailer = true);

// Streams raw LZMA data (no end mark needed) from `in` to `out`, stopping after `limit` plain
// bytes. `properties` are the 5 bytes of LZMA settings that precede the data in a ZWS movie.
// The dictionary is held to the smallest of its field, `limit` and `maxDictionary`: the decoder
// never looks back further than the output it has made, and a stream that would reach past the
// cap is Damaged.
StreamResult unlzmaStream(std::span<const std::uint8_t, 5> properties, const PieceSource& in, const PieceSink& out,
                          std::uint64_t limit,
                          std::uint64_t maxDictionary = std::numeric_limits<std::uint32_t>::max());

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
