// The in-memory decompressors: thin adapters that stream the file's body through swf/'s
// decoders, keeping only the first bytes of the result, so that neither a large movie nor a
// large length field costs memory.
#include "decompressor.h"
#include "unique_fd.h"

#include "swf/body_decompress.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>

namespace lumigrab::movieinfo {
namespace {

// Deflate never packs more than 1032 bytes into one.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// After the 8-byte header of an LZMA movie: the compressed length (4 bytes) and the LZMA
// properties (5 bytes).
constexpr std::size_t kLzmaPrefix = 8 + 4 + 5;
// LZMA packs no more than a few thousand bytes into one; a length beyond that is a lie.
constexpr std::uint64_t kMaxLzmaRatio = 8192;
// 64 MiB, the dictionary of the strongest presets: no header makes the decoder hold more.
constexpr std::uint64_t kMaxDictionary = std::uint64_t{64} << 20;

// Hands the rest of an open file to a decoder 64 KiB at a time. A read error ends the data
// and is remembered, so that the conversion fails rather than pass for a cut movie.
class FilePieces {
public:
    explicit FilePieces(int fd) : fd_(fd) {}
    FilePieces(const FilePieces&) = delete;
    FilePieces& operator=(const FilePieces&) = delete;

    swf::PieceSource source()
    {
        return [this] {
            const long got = readFully(fd_, buffer_.data(), buffer_.size());
            failed_ = failed_ || got < 0;
            return std::span<const std::uint8_t>(buffer_).first(got > 0 ? static_cast<std::size_t>(got) : 0);
        };
    }
    bool failed() const { return failed_; }

private:
    int fd_;
    std::array<std::uint8_t, 1 << 16> buffer_{};
    bool failed_ = false;
};

std::uint32_t lengthField(std::span<const std::uint8_t> header)
{
    return header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t{header[7]} << 24);
}

// The uncompressed movie's head before its body arrives: the header signed "FWS", with room
// for the body's first bytes (zeros where the body ends early).
Decompressed startHead(std::span<const std::uint8_t> header, std::uint32_t length)
{
    Decompressed out;
    out.movie.fileSize = length;
    out.movie.bytes.assign(header.begin(), header.begin() + 8);
    out.movie.bytes.resize(std::min<std::uint64_t>(length, MovieHead::kBytes), 0);
    out.movie.bytes[0] = 'F';
    return out;
}

// Keeps the body's first bytes behind the header; the rest is only counted by the decoder.
swf::PieceSink keepHead(MovieHead& head)
{
    return [&bytes = head.bytes, at = std::size_t{8}](std::span<const std::uint8_t> piece) mutable {
        const std::size_t n = std::min(piece.size(), bytes.size() - at);
        std::copy_n(piece.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(at));
        at += n;
    };
}

std::optional<Decompressed> inflateFile(const std::filesystem::path& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size < 8) return std::nullopt;

    std::array<std::uint8_t, 8> header{};
    if (readFully(fd.get(), header.data(), header.size()) != static_cast<long>(header.size())) return std::nullopt;
    const std::uint32_t length = lengthField(header);
    if (length < 8 || length > 0x7fffffffu) return std::nullopt;
    const std::uint64_t bodyWanted = length - 8u;
    // ChangeForm refuses a length that no zlib stream of this size could reach.
    if (bodyWanted > kMaxInflateRatio * static_cast<std::uint64_t>(info.st_size - 8)) return std::nullopt;

    Decompressed out = startHead(header, length);
    FilePieces file(fd.get());
    // ChangeForm leaves the Adler-32 trailer unchecked and inflates the whole stream, however
    // long: the count past the length field is what inflatedSize reports.
    const swf::StreamResult result =
        swf::inflateStream(file.source(), keepHead(out.movie), std::numeric_limits<std::uint64_t>::max(), false);
    if (file.failed()) return std::nullopt;
    // Once the length field's worth of body is out, what the stream does next no longer
    // matters to the conversion; a cut stream is padded.
    if (result.end == swf::StreamEnd::Damaged && result.produced < bodyWanted) return std::nullopt;
    out.inflatedSize = 8 + result.produced;
    return out;
}

std::optional<Decompressed> unlzmaFile(const std::filesystem::path& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size < static_cast<off_t>(kLzmaPrefix)) return std::nullopt;

    std::array<std::uint8_t, kLzmaPrefix> header{};
    if (readFully(fd.get(), header.data(), header.size()) != static_cast<long>(header.size())) return std::nullopt;
    const std::uint32_t length = lengthField(header);
    if (length < 8 || length > 0x7fffffffu) return std::nullopt;
    const std::uint64_t bodyWanted = length - 8u;
    if (bodyWanted > kMaxLzmaRatio * static_cast<std::uint64_t>(info.st_size)) return std::nullopt;

    Decompressed out = startHead(header, length);
    FilePieces file(fd.get());
    const swf::StreamResult result = swf::unlzmaStream(std::span(header).subspan<12, 5>(), file.source(),
                                                       keepHead(out.movie), bodyWanted, kMaxDictionary);
    // The movie is the body the length field gives, all of it, or nothing.
    if (file.failed() || result.end != swf::StreamEnd::Complete || result.produced < bodyWanted) return std::nullopt;
    out.inflatedSize = 8 + result.produced;
    return out;
}

}  // namespace

Decompressor inflateInMemory()
{
    return [](const std::filesystem::path& path) { return inflateFile(path); };
}

Decompressor unlzmaInMemory()
{
    return [](const std::filesystem::path& path) { return unlzmaFile(path); };
}

}  // namespace lumigrab::movieinfo
