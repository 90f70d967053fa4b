/*
 * Builds the bytes of small test movies and runs data through zlib. It covers little-endian
 * integers, tags, an uncompressed movie wrapped around a tag list, and that movie's compressed
 * form. Pieces are joined with operator+, which takes the front vector by value and appends the
 * span to it, so each builder returns a fresh Bytes.
 */
#include "movie_bytes.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace kalvex::testing {

Bytes operator+(Bytes front, std::span<const std::uint8_t> back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

Bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

// Low half first, e.g. 0x12345678 gives the bytes 78 56 34 12.
Bytes le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }

Bytes tag(std::uint16_t code, std::span<const std::uint8_t> body)
{
    const auto header = static_cast<std::uint16_t>(code << 6);
    // Bodies of up to 62 bytes keep their length in the low six bits, e.g. code 1 with 3 bytes
    // gives 0x43 0x00; 63 bytes or more set all six bits and add a 32-bit length.
    if (body.size() < 0x3F) return le16(static_cast<std::uint16_t>(header | body.size())) + body;
    return le16(static_cast<std::uint16_t>(header | 0x3F)) + le32(static_cast<std::uint32_t>(body.size())) + body;
}

Bytes uncompressedMovie(std::uint8_t version, std::span<const std::uint8_t> tags)
{
    const Bytes after = Bytes{0x00, 0x00, 0x18, 0x01, 0x00} + tags;
    // The length counts the whole movie, including its 8 leading bytes.
    return Bytes{'F', 'W', 'S', version} + le32(static_cast<std::uint32_t>(8 + after.size())) + after;
}

Bytes deflate(std::span<const std::uint8_t> data)
{
    // compressBound is zlib's worst case, so compress2 always has room; it leaves the real length
    // in size for the resize below.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        throw std::runtime_error("deflate failed");
    }
    out.resize(size);
    return out;
}

Bytes inflate(std::span<const std::uint8_t> stream)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit failed");
    const auto end = [](z_stream* s) { inflateEnd(s); };
    // Runs inflateEnd on every exit from here, whether by return or by throw.
    const std::unique_ptr<z_stream, decltype(end)> owner(&z, end);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    Bytes out;
    std::array<std::uint8_t, 4096> piece;
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = piece.data();
        z.avail_out = piece.size();
        status = ::inflate(&z, Z_NO_FLUSH);
        // Appends only the bytes this pass wrote into piece.
        out.insert(out.end(), piece.begin(), piece.end() - z.avail_out);
    }
    if (status != Z_STREAM_END) throw std::runtime_error("not one complete zlib stream");
    return out;
}

Bytes compressedMovie(std::span<const std::uint8_t> movie)
{
    Bytes out{'C', 'W', 'S'};
    // Bytes 3 to 7 are copied unchanged, so the length field still gives the uncompressed size;
    // movie must be at least 8 bytes long.
    out.insert(out.end(), movie.begin() + 3, movie.begin() + 8);
    return out + deflate(movie.subspan(8));
}

}  // namespace kalvex::testing
