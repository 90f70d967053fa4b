#include "body_decompress.h"

#include "movie.h"

#include <lzma.h>
#include <zlib.h>

#include <memory>
#include <string>

namespace lumigrab::swf {
namespace {

struct ZStreamEnd {
    void operator()(z_stream* s) const { inflateEnd(s); }
};
struct LzmaStreamEnd {
    void operator()(lzma_stream* s) const { lzma_end(s); }
};
struct LzmaOptionsFree {
    void operator()(void* p) const { free(p); }  // liblzma allocates the options with malloc
};

}  // namespace

std::vector<std::uint8_t> inflateBody(std::span<const std::uint8_t> data, std::size_t expected) {
    std::vector<std::uint8_t> out(expected);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw ParseError("compressed movie: zlib cannot start");
    }
    const std::unique_ptr<z_stream, ZStreamEnd> owner(&stream);
    stream.next_in = const_cast<Bytef*>(data.data());  // zlib's API is not const-correct
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&stream, Z_FINISH);
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR) {
        throw ParseError(std::string("compressed movie: corrupt zlib data (") +
                         (stream.msg != nullptr ? stream.msg : "inflate failed") + ")");
    }
    out.resize(stream.total_out);
    return out;
}

std::vector<std::uint8_t> unlzmaBody(std::span<const std::uint8_t> data, std::size_t expected) {
    // LZMA1 properties: one byte of lc/lp/pb and a 32-bit dictionary size.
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
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        throw ParseError("LZMA movie: LZMA decoder cannot start");
    }
    const std::unique_ptr<lzma_stream, LzmaStreamEnd> owner(&stream);
    std::vector<std::uint8_t> out(expected);
    stream.next_in = data.data() + kPrefix;
    stream.avail_in = data.size() - kPrefix;
    stream.next_out = out.data();
    stream.avail_out = out.size();
    while (stream.avail_out > 0) {
        const std::uint64_t before = stream.total_out;
        const lzma_ret rc = lzma_code(&stream, LZMA_RUN);
        if (rc == LZMA_STREAM_END) {
            break;
        }
        if (rc != LZMA_OK) {
            // A cut movie ends inside the stream; what came out before that is kept.
            if (stream.total_out > 0) {
                break;
            }
            throw ParseError("LZMA movie: corrupt LZMA data");
        }
        if (stream.avail_in == 0 && stream.total_out == before) {
            break;
        }
    }
    out.resize(stream.total_out);
    return out;
}

}  // namespace lumigrab::swf
