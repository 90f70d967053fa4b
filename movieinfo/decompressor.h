// Turning a compressed movie into its uncompressed form for the movie properties reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumigrab::movieinfo {

// The first bytes of a movie file and the file's whole size. The reader needs no byte past
// the frame count, which ends at most 29 bytes into the file.
struct MovieHead {
    static constexpr std::size_t kBytes = 29;
    std::vector<std::uint8_t> bytes;  // at most kBytes
    std::uint64_t fileSize = 0;
};

// The file at a path cannot be opened; what() reads: Cannot open file "PATH". REASON
class FileOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens `path` and reads its head. Throws FileOpenError.
MovieHead loadMovieHead(const std::filesystem::path& path);

struct Decompressed {
    MovieHead movie;                            // the uncompressed movie
    std::optional<std::uint64_t> inflatedSize;  // 8 + what the body inflates to, when known
};

// Gives the uncompressed form of the compressed movie at a path, or nothing when the
// conversion fails. May throw FileOpenError when the converted file cannot be read back.
using Decompressor = std::function<std::optional<Decompressed>(const std::filesystem::path&)>;

// Rewrites the movie in place through the resource library's ChangeForm, with the movie's own
// folder, then reads the file back.
Decompressor changeFormInPlace();

// Makes the uncompressed form in memory exactly as ChangeForm would write it (the same
// success and failure cases, the body cut or padded to the length field), touching no file.
Decompressor inflateInMemory();

// Makes the uncompressed form of an LZMA ("ZWS") movie in memory, touching no file: the body
// as long as the length field says, or nothing when the stream ends or breaks before that.
Decompressor unlzmaInMemory();

}  // namespace lumigrab::movieinfo
