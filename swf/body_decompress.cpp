#include "body_decompress.h"

#include "limits.h"
#include "movie.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <memory>

namespace lumigrab::swf {
namespace {

// Plain output is made this much at a time, so that a length field claiming far more than
// the data holds costs nothing until the data really inflates that far.
constexpr std::size_t kStep = std::size_t{1} << 16;

struct ZStreamEnd {
    void operator()(z_stream* s) const { inflateEnd(s); }
};
struct LzmaStreamEnd {
    void operator()(lzma_stream* s) const { lzma_end(s); }
};
struct LzmaOptionsFree {
    void operator()(void* p) const { std::free(p); }  // liblzma allocates the options with malloc
};

StreamResult damaged(std::uint64_t produced, std::string problem) {
    return {StreamEnd::Damaged, produced, std::move(problem)};
}

// The compressed data not yet handed to the decoder, pulled from the source as it runs out.
class Pending {
public:
    explicit Pending(const PieceSource& source) : source_(source) {}

    // The bytes to offer next, at most `most`; empty once the source has ended.
    std::span<const std::uint8_t> next(std::size_t most) {
        if (rest_.empty() && !ended_) {
            rest_ = source_();
            ended_ = rest_.empty();
        }
        return rest_.first(std::min(rest_.size(), most));
    }
    void consume(std::size_t n) { rest_ = rest_.subspan(n); }
    bool ended() const { return ended_; }

private:
    const PieceSource& source_;
    std::span<const std::uint8_t> rest_;
    bool ended_ = false;
};

// Collects the plain body in memory.
PieceSink appendTo(std::vector<std::uint8_t>& body) {
    return [&body](std::span<const std::uint8_t> piece) { body.insert(body.end(), piece.begin(), piece.end()); };
}

}  // namespace

PieceSource wholeSource(std::span<const std::uint8_t> data) {
    return [data, given = false]() mutable {
        const bool first = !given;
        given = true;
        return first ? data : std::span<const std::uint8_t>{};
    };
}

StreamResult inflateStream(const PieceSource& in, const PieceSink& out, std::uint64_t limit, bool checkTrailer) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return damaged(0, "zlib cannot start");
    }
    const std::unique_ptr<z_stream, ZStreamEnd> owner(&stream);
    if (!checkTrailer && inflateValidate(&stream, 0) != Z_OK) {
        return damaged(0, "zlib cannot start");
    }
    std::array<std::uint8_t, kStep> buffer{};
    Pending pending(in);
    std::uint64_t produced = 0;
    while (produced < limit) {
        const auto input = pending.next(UINT_MAX);
        stream.next_in = const_cast<Bytef*>(input.data());  // zlib's API is not const-correct
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(buffer.size(), limit - produced));
        const int rc = inflate(&stream, Z_NO_FLUSH);
        pending.consume(input.size() - stream.avail_in);
        const std::size_t got = static_cast<std::size_t>(stream.next_out - buffer.data());
        if (got > 0) {
            out(std::span(buffer).first(got));
            produced += got;
        }
        if (rc == Z_STREAM_END) {
            break;
        }
        if (rc == Z_BUF_ERROR && pending.ended()) {
            return {StreamEnd::Cut, produced, {}};
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            return damaged(produced, std::string("corrupt zlib data (") +
                                         (stream.msg != nullptr ? stream.msg : "inflate failed") + ")");
        }
    }
    return {StreamEnd::Complete, produced, {}};
}

StreamResult unlzmaStream(std::span<const std::uint8_t, 5> properties, const PieceSource& in, const PieceSink& out,
                          std::uint64_t limit, std::uint64_t maxDictionary) {
    lzma_filter filters[2]{};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, properties.data(), properties.size()) != LZMA_OK) {
        return damaged(0, "bad LZMA properties");
    }
    const std::unique_ptr<void, LzmaOptionsFree> options(filters[0].options);
    // The decoder allocates the whole dictionary the field asks for (up to 4 GiB).
    auto& lzma = *static_cast<lzma_options_lzma*>(filters[0].options);
    lzma.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {lzma.dict_size, std::max<std::uint64_t>(limit, LZMA_DICT_SIZE_MIN), maxDictionary}));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) {
        return damaged(0, "LZMA decoder cannot start");
    }
    const std::unique_ptr<lzma_stream, LzmaStreamEnd> owner(&stream);
    std::array<std::uint8_t, kStep> buffer{};
    Pending pending(in);
    std::uint64_t produced = 0;
    // The raw stream needs no end mark: the caller's limit says where the body ends.
    while (produced < limit) {
        const auto input = pending.next(SIZE_MAX);
        stream.next_in = input.data();
        stream.avail_in = input.size();
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - produced));
        const lzma_ret rc = lzma_code(&stream, pending.ended() ? LZMA_FINISH : LZMA_RUN);
        pending.consume(input.size() - stream.avail_in);
        const std::size_t got = static_cast<std::size_t>(stream.next_out - buffer.data());
        if (got > 0) {
            out(std::span(buffer).first(got));
            produced += got;
        }
        if (rc == LZMA_STREAM_END) {
            break;
        }
        if (rc == LZMA_BUF_ERROR || (rc == LZMA_OK && pending.ended() && got == 0)) {
            return {StreamEnd::Cut, produced, {}};
        }
        if (rc != LZMA_OK) {
            return damaged(produced, "corrupt LZMA data");
        }
    }
    return {StreamEnd::Complete, produced, {}};
}

std::vector<std::uint8_t> inflateBody(std::span<const std::uint8_t> data, std::size_t expected) {
    std::vector<std::uint8_t> body;
    const StreamResult result = inflateStream(wholeSource(data), appendTo(body), expected);
    // Damage inside the stream: players play what came out before it, as they do a cut movie.
    if (result.end == StreamEnd::Damaged && result.produced == 0) {
        throw ParseError("compressed movie: " + result.problem);
    }
    return body;
}

std::vector<std::uint8_t> unlzmaBody(std::span<const std::uint8_t> data, std::size_t expected) {
    // A 4-byte compressed length, then LZMA1 properties: lc/lp/pb and a 32-bit dictionary size.
    constexpr std::size_t kPropertiesAt = 4;
    constexpr std::size_t kPrefix = kPropertiesAt + 5;
    if (data.size() < kPrefix) {
        throw ParseError("LZMA movie: header ends early");
    }
    std::vector<std::uint8_t> body;
    const StreamResult result = unlzmaStream(data.subspan<kPropertiesAt, 5>(), wholeSource(data.subspan(kPrefix)),
                                             appendTo(body), expected);
    // A cut or damaged movie keeps what came out before its data ended or broke.
    if (result.end == StreamEnd::Damaged && result.produced == 0) {
        throw ParseError("LZMA movie: " + result.problem);
    }
    return body;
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
