#include "decompressor.h"
#include "unique_fd.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>

namespace lumigrab::movieinfo {
namespace {

// Deflate never packs more than 1032 bytes into one.
constexpr std::uint64_t kMaxInflateRatio = 1032;

struct InflateEnd {
    void operator()(z_stream* s) const { inflateEnd(s); }
};

// Streams the compressed body through zlib, keeping only the first bytes of the result, so
// that neither a large movie nor a large length field costs memory.
std::optional<Decompressed> inflateFile(const std::filesystem::path& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size < 8) return std::nullopt;

    std::array<std::uint8_t, 8> header{};
    if (readFully(fd.get(), header.data(), header.size()) != static_cast<long>(header.size())) return std::nullopt;
    const std::uint32_t length = header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t{header[7]} << 24);
    if (length < 8 || length > 0x7fffffffu) return std::nullopt;
    const std::uint64_t bodyWanted = length - 8u;
    // ChangeForm refuses a length that no zlib stream of this size could reach.
    if (bodyWanted > kMaxInflateRatio * static_cast<std::uint64_t>(info.st_size - 8)) return std::nullopt;

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    const std::unique_ptr<z_stream, InflateEnd> owner(&zs);
    // ChangeForm leaves the Adler-32 trailer unchecked: the body has to inflate, nothing more.
    if (inflateValidate(&zs, 0) != Z_OK) return std::nullopt;

    Decompressed out;
    out.movie.fileSize = length;
    out.movie.bytes.assign(header.begin(), header.end());
    out.movie.bytes.resize(std::min<std::uint64_t>(length, MovieHead::kBytes), 0);
    out.movie.bytes[0] = 'F';

    std::array<std::uint8_t, 1 << 16> input{};
    std::array<std::uint8_t, 1 << 16> output{};
    std::uint64_t produced = 0;
    bool inputDone = false;
    for (;;) {
        if (zs.avail_in == 0 && !inputDone) {
            const long got = readFully(fd.get(), input.data(), input.size());
            if (got < 0) return std::nullopt;
            inputDone = got == 0;
            zs.next_in = input.data();
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = output.data();
        zs.avail_out = static_cast<uInt>(output.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = output.size() - zs.avail_out;
        for (std::size_t i = 0; i < got && 8 + produced + i < out.movie.bytes.size(); ++i) {
            out.movie.bytes[8 + produced + i] = output[i];
        }
        produced += got;

        if (rc == Z_STREAM_END) break;
        const bool failed = rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR;
        const bool stalled = rc == Z_BUF_ERROR && inputDone && zs.avail_in == 0;
        if (failed || stalled) {
            // Once the length field's worth of body is out, what the stream does next no
            // longer matters to the conversion.
            if (produced < bodyWanted && failed) return std::nullopt;
            break;
        }
    }
    out.inflatedSize = 8 + produced;
    return out;
}

}  // namespace

Decompressor inflateInMemory()
{
    return [](const std::filesystem::path& path) { return inflateFile(path); };
}

}  // namespace lumigrab::movieinfo
