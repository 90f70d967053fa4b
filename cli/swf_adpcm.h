// Decoding the ADPCM sound data of movies into 16-bit samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::cli {

// One ADPCM block as a DefineSound or SoundStreamBlock holds it: a 2-bit code size, then
// packets of an initial sample and step index per channel followed by up to 4095 codes per
// channel. Returns the samples, channels interleaved; stops after `frames` sample frames (the
// count the tag gives, since the last byte's padding bits would read as codes) or where the
// data runs out.
std::vector<std::int16_t> decodeSwfAdpcm(std::span<const std::uint8_t> data, bool stereo, std::size_t frames);

}  // namespace lumigrab::cli
