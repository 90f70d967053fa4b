// ChangeForm: a compressed movie ("CWS") becomes its uncompressed form ("FWS").
#include "kalvex.h"

#include "failure.h"
#include "file_io.h"
#include "movie_buffer.h"
#include "zlib_stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace kalvex {
namespace {

// One mebibyte, used both for inflating and for zero fill.
constexpr std::size_t pieceSize = std::size_t{1} << 20;

void changeForm(const std::string& moviePath, const std::string& outputFolder)
{
    const MovieBuffer movie(moviePath);
    const ByteReader reader = movie.reader();
    // The length field at offset 4 counts the 8-byte header too, hence the lower bound of 8 and
    // the length - 8 below.
    const std::uint32_t length = reader.u32(4);
    if (length < 8 || length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw Failure("length field out of range");
    }
    const ByteSpan body = reader.from(8);
    // A stream that ends early is padded with zero bytes, but never beyond what the body
    // could possibly inflate to: the length field alone sizes nothing.
    if (length - 8 > zlibMaxRatio * body.size()) throw Failure("length field beyond the body");

    std::array<std::uint8_t, 8> header{'F', 'W', 'S'};
    // Keeps the source's five bytes after the signature, its version and length field, behind
    // "FWS".
    std::ranges::copy(reader.bytes(3, 5), header.begin() + 3);

    ReplacementFile output(outputFolder + std::string(fileNameOf(moviePath)), OutputName::GivenByCaller);
    output.write(header);
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
    Inflater inflater(body);
    std::size_t remaining = length - 8;
    // Stops when the declared length is reached or the compressed body runs out. Output past the
    // declared length is never asked for.
    while (remaining > 0 && !inflater.exhausted()) {
        const std::size_t produced = inflater.inflateInto({piece.get(), std::min(remaining, pieceSize)});
        output.write({piece.get(), produced});
        remaining -= produced;
    }
    // Zeroes the buffer once; each pass of the loop below reuses it.
    std::fill_n(piece.get(), std::min(remaining, pieceSize), std::uint8_t{0});
    while (remaining > 0) {
        const std::size_t zeros = std::min(remaining, pieceSize);
        output.write({piece.get(), zeros});
        remaining -= zeros;
    }
    // Committed only after every byte, padding included, is written.
    output.commit();
}

}  // namespace
}  // namespace kalvex

// Returns 1 on success and 0 otherwise. Null arguments return 0 without reporting a failure, while
// any exception is caught and reported.
extern "C" KALVEX_API int32_t KALVEX_CALL ChangeForm(const char* moviePath, const char* outputFolder)
{
    if (moviePath == nullptr || outputFolder == nullptr) return 0;
    try {
        kalvex::changeForm(moviePath, outputFolder);
        kalvex::reportSuccess();
        return 1;
    } catch (...) {
        kalvex::reportFailure();
        return 0;
    }
}
