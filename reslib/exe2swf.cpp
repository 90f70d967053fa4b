// Exe2Swf: the movie appended to a projector, written to a file of its own.
#include "kalvex.h"

#include "failure.h"
#include "file_io.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kalvex {
namespace {

constexpr std::uint32_t trailerMagic = 0xFA123456;
constexpr std::size_t pieceSize = 61440;

std::uint32_t littleEndian32(const std::array<std::uint8_t, 4>& b)
{
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Where the movie lies in the projector; none when the file has no trailer.
struct MovieRange {
    bool present = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

MovieRange findMovie(const InputFile& projector)
{
    const std::uint64_t size = projector.size();
    // A file shorter than its trailer is read from its start, where positioning leaves it.
    std::uint64_t position = size >= 8 ? size - 8 : 0;
    std::array<std::uint8_t, 4> field{};
    if (projector.readAt(position, field) != field.size()) throw Failure("projector too short");
    if (littleEndian32(field) != trailerMagic) return {};
    position += field.size();
    if (projector.readAt(position, field) != field.size()) throw Failure("projector too short");
    position += field.size();
    const std::uint32_t length = littleEndian32(field);
    // A length of 0 stands for the whole file, trailer included.
    if (length == 0) return {true, 0, size};
    // A movie longer than what precedes the trailer leaves the position at the end of the
    // file, where the first read comes up short.
    if (std::uint64_t{length} + 8 <= size) return {true, size - 8 - length, length};
    return {true, position, length};
}

// Returns false when there was no movie to write.
bool exe2swf(const std::string& projectorPath, const std::string& moviePath)
{
    const InputFile projector(projectorPath);
    const MovieRange movie = findMovie(projector);
    if (!movie.present) return false;
    if (movie.offset + movie.length > projector.size()) throw Failure("movie runs past the projector");
    if (projector.isSameFileAs(moviePath)) throw Failure("the output is the projector itself");

    ReplacementFile output(moviePath, OutputName::GivenByCaller);
    std::array<std::uint8_t, pieceSize> piece;
    for (std::uint64_t done = 0; done < movie.length;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, movie.length - done));
        if (projector.readAt(movie.offset + done, {piece.data(), want}) != want) throw Failure("short read");
        output.write({piece.data(), want});
        done += want;
    }
    output.commit();
    return true;
}

}  // namespace
}  // namespace kalvex

extern "C" KALVEX_API int32_t KALVEX_CALL Exe2Swf(const char* projectorPath, const char* moviePath)
{
    if (projectorPath == nullptr || moviePath == nullptr) return 0;
    try {
        kalvex::exe2swf(projectorPath, moviePath);
        kalvex::reportSuccess();
        return 1;
    } catch (...) {
        kalvex::reportFailure();
        return 0;
    }
}
