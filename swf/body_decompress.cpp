#include "body_decompress.h"

#include "limits.h"
#include "movie.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace lumigrab::swf {
namespace {

// Output grows by this much at a time, so that a length field claiming far more than the
// data holds costs nothing until the data really inflates that far.
constexpr std::size_t kChunk = std::size_t{1} << 20;

struct ZStreamEnd {
    void operator()(z_stream* s) const { inflateEnd(s); }
};
struct LzmaStreamEnd {
    void operator()(lzma_stream* s) const { lzma_end(s); }
};
struct LzmaOptionsFree {
    void operator()(void* p) const { std::free(p); }  // liblzma allocates the options with malloc
};

// Makes room for the next chunk of output, never past `expected`; false when full.
bool grow(std::vector<std::uint8_t>& out, std::size_t used, std::size_t expected) {
    if (used >= expected) {
        return false;
    }
    out.resize(std::min(expected, used + kChunk));
    return true;
}

}  // namespace

std::vector<std::uint8_t> inflateBody(std::span<const std::uint8_t> data, std::size_t expected) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw ParseError("compressed movie: zlib cannot start");
    }
    const std::unique_ptr<z_stream, ZStreamEnd> owner(&stream);
    stream.next_in = const_cast<Bytef*>(data.data());  // zlib's API is not const-correct
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    while (grow(out, used, expected)) {
        stream.next_out = out.data() + used;
        stream.avail_out = static_cast<uInt>(out.size() - used);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        used = out.size() - stream.avail_out;
        if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && stream.avail_in == 0)) {
            break;  // the end, or a cut movie whose data ran out: keep what came out
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            // Damage inside the stream: players play what came out before it.
            if (used > 0) {
                break;
            }
            throw ParseError(std::string("compressed movie: corrupt zlib data (") +
                             (stream.msg != nullptr ? stream.msg : "inflate failed") + ")");
        }
    }
    out.resize(used);
    return out;
}

std::vector<std::uint8_t> unlzmaBody(std::span<const std::uint8_t> data, std::size_t expected) {
    // A 4-byte compressed length, then LZMA1 properties: lc/lp/pb and a 32-bit dictionary size.
    constexpr std::size_t kPropsSize = 5;
    constexpr std::size_t kPrefix = 4 + kPropsSize;
    if (data.size() < kPrefix) {
        throw ParseError("LZMA movie: header ends early");
    }
    lzma_filter filters[2]{};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, data.data() + 4, kPropsSize) != LZMA_OK) {
        throw ParseError("LZMA movie: bad LZMA properties");
    }
    const std::unique_ptr<void, LzmaOptionsFree> options(filters[0].options);
    // The decoder allocates the whole dictionary the field asks for (up to 4 GiB) but never
    // looks back further than the output it has made: the body's length is enough.
    auto& lzma = *static_cast<lzma_options_lzma*>(filters[0].options);
    lzma.dict_size = static_cast<std::uint32_t>(
        std::min<std::size_t>(lzma.dict_size, std::max<std::size_t>(expected, LZMA_DICT_SIZE_MIN)));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        throw ParseError("LZMA movie: LZMA decoder cannot start");
    }
    const std::unique_ptr<lzma_stream, LzmaStreamEnd> owner(&stream);
    stream.next_in = data.data() + kPrefix;
    stream.avail_in = data.size() - kPrefix;
    std::vector<std::uint8_t> out;
    std::size_t used = 0;
    while (grow(out, used, expected)) {
        stream.next_out = out.data() + used;
        stream.avail_out = out.size() - used;
        const lzma_ret rc = lzma_code(&stream, LZMA_RUN);
        const std::size_t before = used;
        used = out.size() - stream.avail_out;
        if (rc == LZMA_STREAM_END) {
            break;
        }
        if (rc != LZMA_OK) {
            // A cut movie ends inside the stream; what came out before that is kept.
            if (used > 0) {
                break;
            }
            throw ParseError("LZMA movie: corrupt LZMA data");
        }
        if (stream.avail_in == 0 && used == before) {
            break;
        }
    }
    out.resize(used);
    return out;
}

std::vector<std::uint8_t> uncompressedMovie(std::span<const std::uint8_t> file) {
    if (file.size() < 8 || (file[0] != 'F' && file[0] != 'C' && file[0] != 'Z') || file[1] != 'W' || file[2] != 'S') {
        throw ParseError("not a movie: the signature is not FWS, CWS or ZWS");
    }
    if (file[0] == 'F') {
        return {file.begin(), file.end()};
    }
    const std::uint32_t length = file[4] | (file[5] << 8) | (file[6] << 16) | (std::uint32_t{file[7]} << 24);
    if (length < 8 || length - 8 > kMaxMovieBytes) {
        throw ParseError("compressed movie: length field " + std::to_string(length) + " is out of range (limit " +
                         std::to_string(kMaxMovieBytes) + " bytes)");
    }
    const auto rest = file.subspan(8);
    const std::vector<std::uint8_t> body = file[0] == 'C' ? inflateBody(rest, length - 8) : unlzmaBody(rest, length - 8);
    std::vector<std::uint8_t> movie{'F', 'W', 'S', file[3]};
    const auto size = static_cast<std::uint32_t>(8 + body.size());
    for (int shift = 0; shift < 32; shift += 8) {
        movie.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    movie.insert(movie.end(), body.begin(), body.end());
    return movie;
}

}  // namespace lumigrab::swf
