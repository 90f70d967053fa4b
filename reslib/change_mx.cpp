// ChangeMX: an uncompressed movie ("FWS") becomes its compressed form ("CWS"). The version
// byte stays the input's, raised to 6 when lower: players read compressed movies from 6 on,
// and a lower version would make a newer movie's scripts run as an older player's.
#include "kalvex.h"

#include "failure.h"
#include "file_io.h"
#include "movie_buffer.h"
#include "zlib_stream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kalvex {
namespace {

constexpr std::size_t pieceSize = std::size_t{1} << 20;
constexpr std::uint8_t firstCompressedVersion = 6;

void changeMX(const std::string& moviePath, const std::string& outputFolder)
{
    const MovieBuffer movie(moviePath);
    const ByteReader reader = movie.reader();
    const ByteSpan signature = reader.bytes(0, 3);
    // Anything else would be compressed a second time into a file nothing can read.
    if (!std::ranges::equal(signature, std::array<std::uint8_t, 3>{'F', 'W', 'S'})) {
        throw Failure("not an uncompressed movie");
    }
    std::array<std::uint8_t, 8> header{'C', 'W', 'S', std::max(reader.u8(3), firstCompressedVersion)};
    std::ranges::copy(reader.bytes(4, 4), header.begin() + 4);

    ReplacementFile output(outputFolder + std::string(fileNameOf(moviePath)), OutputName::GivenByCaller);
    output.write(header);
    const auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
    Deflater deflater(reader.from(8));
    while (!deflater.finished()) {
        output.write({piece.get(), deflater.deflateInto({piece.get(), pieceSize})});
    }
    output.commit();
}

}  // namespace
}  // namespace kalvex

extern "C" KALVEX_API int32_t KALVEX_CALL ChangeMX(const char* moviePath, const char* outputFolder)
{
    if (moviePath == nullptr || outputFolder == nullptr) return 0;
    try {
        kalvex::changeMX(moviePath, outputFolder);
        kalvex::reportSuccess();
        return 1;
    } catch (const kalvex::CannotCreate&) {
        kalvex::reportFailure();
        return 2;
    } catch (...) {
        kalvex::reportFailure();
        return 0;
    }
}
