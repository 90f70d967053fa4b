/*
 * Builds a whole RIFF WAVE file in memory: a 44-byte header ending in the "data" chunk's size,
 * then the samples and, when their byte count is odd, one zero pad byte.
 */
#include "wav_file.h"

#include <string_view>

namespace lumigrab::codecs {
namespace {

void put(std::vector<std::uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

// Writes the low `bytes` bytes of `v` least significant first; higher bytes are dropped.
void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> wavFile(const PcmFormat& f, std::span<const std::uint8_t> samples)
{
    // Chunks are padded to an even size; the size fields do not count the pad byte.
    const auto dataBytes = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t pad = dataBytes % 2;
    // Bytes per frame: stereo 16-bit gives 4, so 44100 Hz gives a byte rate of 176400. With 3
    // sample bytes the pad is 1, the RIFF size 40 and the file 48 bytes.
    const std::uint32_t blockAlign = f.channels * f.bitsPerSample / 8u;
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples.size() + pad);
    put(out, "RIFF");
    put(out, 36 + dataBytes + pad, 4);
    put(out, "WAVE");
    put(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);  // PCM
    put(out, f.channels, 2);
    put(out, f.sampleRate, 4);
    put(out, f.sampleRate * blockAlign, 4);
    put(out, blockAlign, 2);
    put(out, f.bitsPerSample, 2);
    put(out, "data");
    put(out, dataBytes, 4);
    out.insert(out.end(), samples.begin(), samples.end());
    if (pad != 0) out.push_back(0);
    return out;
}

}  // namespace lumigrab::codecs
