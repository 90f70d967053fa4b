// Speex sound data of movies (wideband, 16 kHz mono) decoded with libspeex.
#pragma once

#include <cstdint>
#include <vector>

namespace lumigrab::codecs {

// Each block is a run of frames read until it ends; returns the 16-bit samples of all of
// them. Throws std::runtime_error on a damaged frame.
std::vector<std::int16_t> decodeSwfSpeex(const std::vector<std::vector<std::uint8_t>>& blocks);

}  // namespace lumigrab::codecs
