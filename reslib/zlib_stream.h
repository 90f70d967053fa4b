// zlib's inflate and deflate over a byte range held in memory, output taken piece by piece.
#pragma once

#include "file_io.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kalvex {

// zlib's own ceiling: deflate never packs more than 1032 bytes into one.
inline constexpr std::uint64_t zlibMaxRatio = 1032;

// Inflates one zlib stream (RFC 1950: the zlib header is required). The Adler-32 trailer is
// not verified: the data has to inflate without error, nothing more.
class Inflater {
public:
    explicit Inflater(ByteSpan input);
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Fills `out` until it is full, the stream has ended or the input has run out, and
    // returns the bytes produced. Throws Failure on damaged data.
    std::size_t inflateInto(std::span<std::uint8_t> out);
    // The stream has ended or its input has run out: no more output will come.
    bool exhausted() const { return exhausted_; }

private:
    struct End {
        void operator()(z_stream* s) const { inflateEnd(s); }
    };
    z_stream stream_{};
    std::unique_ptr<z_stream, End> owner_;
    bool exhausted_ = false;
};

// Deflates a byte range into one zlib stream at the default level with default parameters.
class Deflater {
public:
    explicit Deflater(ByteSpan input);
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Fills `out` with the next part of the stream; returns the bytes produced.
    std::size_t deflateInto(std::span<std::uint8_t> out);
    bool finished() const { return finished_; }

private:
    struct End {
        void operator()(z_stream* s) const { deflateEnd(s); }
    };
    z_stream stream_{};
    std::unique_ptr<z_stream, End> owner_;
    bool finished_ = false;
};

}  // namespace kalvex
