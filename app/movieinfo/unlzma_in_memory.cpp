#include "decompressor.h"
#include "unique_fd.h"

#include <lzma.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace lumigrab::movieinfo {
namespace {

// After the 8-byte header: the compressed length (4 bytes) and the LZMA properties (5 bytes).
constexpr std::size_t kPrefix = 8 + 4 + 5;
// LZMA packs no more than a few thousand bytes into one; a length beyond that is a lie.
constexpr std::uint64_t kMaxRatio = 8192;
// 64 MiB, the dictionary of the strongest presets.
constexpr std::uint64_t kMaxDictionary = std::uint64_t{64} << 20;

struct LzmaEnd {
    void operator()(lzma_stream* s) const { lzma_end(s); }
};
struct OptionsFree {
    void operator()(void* p) const { std::free(p); }  // liblzma allocates its options with malloc
};

// Streams the body through liblzma, keeping only the first bytes of the result, so that
// neither a large movie nor a large length field costs memory. The movie stays as it is.
std::optional<Decompressed> unlzmaFile(const std::filesystem::path& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size < static_cast<off_t>(kPrefix)) return std::nullopt;

    std::array<std::uint8_t, kPrefix> header{};
    if (readFully(fd.get(), header.data(), header.size()) != static_cast<long>(header.size())) return std::nullopt;
    const std::uint32_t length = header[4] | (header[5] << 8) | (header[6] << 16) | (std::uint32_t{header[7]} << 24);
    if (length < 8 || length > 0x7fffffffu) return std::nullopt;
    const std::uint64_t bodyWanted = length - 8u;
    if (bodyWanted > kMaxRatio * static_cast<std::uint64_t>(info.st_size)) return std::nullopt;

    lzma_filter filters[2]{};
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[1].id = LZMA_VLI_UNKNOWN;
    if (lzma_properties_decode(&filters[0], nullptr, header.data() + 12, 5) != LZMA_OK) return std::nullopt;
    const std::unique_ptr<void, OptionsFree> options(filters[0].options);
    // The dictionary never needs to be larger than the body it builds, and no header may make
    // it larger than kMaxDictionary: a stream that reaches further back fails to decode.
    auto& lzma = *static_cast<lzma_options_lzma*>(filters[0].options);
    lzma.dict_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        {lzma.dict_size, std::max<std::uint64_t>(bodyWanted, LZMA_DICT_SIZE_MIN), kMaxDictionary}));
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return std::nullopt;
    const std::unique_ptr<lzma_stream, LzmaEnd> owner(&stream);

    Decompressed out;
    out.movie.fileSize = length;
    out.movie.bytes.assign(header.begin(), header.begin() + 8);
    out.movie.bytes.resize(std::min<std::uint64_t>(length, MovieHead::kBytes), 0);
    out.movie.bytes[0] = 'F';

    std::array<std::uint8_t, 1 << 16> input{};
    std::array<std::uint8_t, 1 << 16> output{};
    std::uint64_t produced = 0;
    bool inputDone = false;
    // The raw stream has no end mark of its own: the length field says where the body ends.
    while (produced < bodyWanted) {
        if (stream.avail_in == 0 && !inputDone) {
            const long got = readFully(fd.get(), input.data(), input.size());
            if (got < 0) return std::nullopt;
            inputDone = got == 0;
            stream.next_in = input.data();
            stream.avail_in = static_cast<std::size_t>(got);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<std::size_t>(std::min<std::uint64_t>(output.size(), bodyWanted - produced));
        const lzma_ret rc = lzma_code(&stream, inputDone ? LZMA_FINISH : LZMA_RUN);
        const std::size_t got = static_cast<std::size_t>(stream.next_out - output.data());
        for (std::size_t i = 0; i < got && 8 + produced + i < out.movie.bytes.size(); ++i)
            out.movie.bytes[8 + produced + i] = output[i];
        produced += got;
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK || (inputDone && got == 0)) return std::nullopt;
    }
    if (produced < bodyWanted) return std::nullopt;
    out.inflatedSize = 8 + produced;
    return out;
}

}  // namespace

Decompressor unlzmaInMemory()
{
    return [](const std::filesystem::path& path) { return unlzmaFile(path); };
}

}  // namespace lumigrab::movieinfo
