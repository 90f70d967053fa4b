// ChangeMX: an uncompressed movie becomes its compressed form ("CWS", version 6).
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

void changeMX(const std::string& moviePath, const std::string& outputFolder)
{
    const MovieBuffer movie(moviePath);
    const ByteReader reader = movie.reader();
    std::array<std::uint8_t, 8> header{'C', 'W', 'S', 6};
    std::ranges::copy(reader.bytes(4, 4), header.begin() + 4);

    ReplacementFile output(outputFolder + std::string(fileNameOf(moviePath)));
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
        return 1;
    } catch (const kalvex::CannotCreate&) {
        return 2;
    } catch (...) {
        return 0;
    }
}
