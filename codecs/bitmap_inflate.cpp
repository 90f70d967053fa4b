/*
 * Holds the size check shared by the picture decoders and a bounded zlib inflater, with Inflater
 * tying inflateInit and inflateEnd to one scope.
 */
#include "bitmap_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <string>

namespace lumigrab::codecs::detail {

void checkBitmapSize(std::int64_t width, std::int64_t height, const char* what)
{
    // Sides are checked before the product, so width * height cannot overflow; 8192 x 8192 needs
    // exactly 256 MiB and passes, while 16384 x 16384 is within the side limit but needs 1 GiB and
    // fails.
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        static_cast<std::uint64_t>(width * height) * 4 > kMaxBitmapBytes) {
        throw DecodeError(std::string(what) + ": picture size " + std::to_string(width) + " x " +
                         std::to_string(height) + " is beyond the limit of " +
                         std::to_string(kMaxBitmapSide) + " pixels a side and " +
                         std::to_string(kMaxBitmapBytes >> 20) + " MiB");
    }
}

namespace {

// Owns one inflate stream.
class Inflater {
public:
    Inflater()
    {
        if (inflateInit(&stream_) != Z_OK) throw DecodeError("zlib cannot start inflating");
    }
    ~Inflater() { inflateEnd(&stream_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& stream() { return stream_; }

private:
    // Zero-initialised so zlib uses its default allocators.
    z_stream stream_{};
};

}  // namespace

std::vector<std::uint8_t> inflateUpTo(std::span<const std::uint8_t> zlib, std::size_t limit)
{
    if (limit == 0 || zlib.empty()) return {};
    // The whole output is allocated at once and trimmed at the end, so no input grows it past
    // limit.
    std::vector<std::uint8_t> out(limit);

    Inflater inflater;
    z_stream& s = inflater.stream();
    // avail_in and avail_out are uInt, so longer buffers are fed in pieces of at most this size.
    constexpr std::size_t kChunk = std::numeric_limits<uInt>::max();
    std::size_t inUsed = 0;
    std::size_t outUsed = 0;
    int status = Z_OK;
    while (status == Z_OK && outUsed < limit) {
        if (s.avail_in == 0) {
            const std::size_t n = std::min(zlib.size() - inUsed, kChunk);
            s.next_in = const_cast<Bytef*>(zlib.data() + inUsed);
            s.avail_in = static_cast<uInt>(n);
            inUsed += n;
        }
        const std::size_t room = std::min(limit - outUsed, kChunk);
        s.next_out = out.data() + outUsed;
        s.avail_out = static_cast<uInt>(room);
        status = inflate(&s, Z_NO_FLUSH);
        outUsed += room - s.avail_out;
        // Z_BUF_ERROR with the current input piece used up only means more input is wanted; when
        // input remains the next pass feeds it, otherwise the loop ends. Any other status,
        // including Z_STREAM_END and data errors, also ends it, keeping what came out.
        if (status == Z_BUF_ERROR && s.avail_in == 0 && inUsed < zlib.size()) status = Z_OK;
    }
    out.resize(outUsed);
    return out;
}

}  // namespace lumigrab::codecs::detail
