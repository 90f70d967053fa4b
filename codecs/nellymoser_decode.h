// Nellymoser sound data of movies decoded through libavcodec.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumigrab::codecs {

// The 16-bit mono samples of Nellymoser data (64-byte blocks), or nothing when this
// libavcodec has no Nellymoser decoder. Throws std::runtime_error on data it rejects.
std::optional<std::vector<std::int16_t>> decodeNellymoser(std::span<const std::uint8_t> data, int sampleRate);

}  // namespace lumigrab::codecs
