// RIFF WAVE files of plain PCM samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::codecs {

struct PcmFormat {
    std::uint32_t sampleRate = 44100;
    std::uint16_t channels = 1;
    std::uint16_t bitsPerSample = 16;  // 8-bit samples are unsigned, 16-bit little-endian signed
};

// The whole file: the RIFF header, the "fmt " chunk and the "data" chunk with `samples`.
std::vector<std::uint8_t> wavFile(const PcmFormat& format, std::span<const std::uint8_t> samples);

}  // namespace lumigrab::codecs
