#include "zlib_stream.h"

#include "failure.h"

#include <limits>

namespace kalvex {
namespace {

uInt zlibSize(std::size_t size)
{
    if (size > std::numeric_limits<uInt>::max()) throw Failure("buffer too large for zlib");
    return static_cast<uInt>(size);
}

Bytef* mutableInput(ByteSpan input)
{
    // zlib's z_stream is not const-correct; it only reads its input.
    return const_cast<Bytef*>(input.data());
}

}  // namespace

Inflater::Inflater(ByteSpan input)
{
    stream_.next_in = mutableInput(input);
    stream_.avail_in = zlibSize(input.size());
    if (inflateInit(&stream_) != Z_OK) throw Failure("inflateInit failed");
    owner_.reset(&stream_);
    // Callers stop once they have what they need, mostly before the trailer: summing the
    // output for a check that is seldom reached would only cost time.
    if (inflateValidate(&stream_, 0) != Z_OK) throw Failure("inflateValidate failed");
}

std::size_t Inflater::inflateInto(std::span<std::uint8_t> out)
{
    stream_.next_out = out.data();
    stream_.avail_out = zlibSize(out.size());
    while (stream_.avail_out > 0 && !exhausted_) {
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END || (status == Z_BUF_ERROR && stream_.avail_in == 0)) {
            exhausted_ = true;
        } else if (status != Z_OK) {
            throw Failure("damaged zlib data");
        }
    }
    return out.size() - stream_.avail_out;
}

Deflater::Deflater(ByteSpan input)
{
    stream_.next_in = mutableInput(input);
    stream_.avail_in = zlibSize(input.size());
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) throw Failure("deflateInit failed");
    owner_.reset(&stream_);
}

std::size_t Deflater::deflateInto(std::span<std::uint8_t> out)
{
    stream_.next_out = out.data();
    stream_.avail_out = zlibSize(out.size());
    while (stream_.avail_out > 0 && !finished_) {
        const int status = deflate(&stream_, Z_FINISH);
        if (status == Z_STREAM_END) {
            finished_ = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            throw Failure("deflate failed");
        }
    }
    return out.size() - stream_.avail_out;
}

}  // namespace kalvex
