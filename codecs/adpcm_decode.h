// The ADPCM sound data of movies decoded through libavcodec.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumigrab::codecs {

// The 16-bit samples (channels interleaved) of the ADPCM blocks of one sound, each block as a
// DefineSound or SoundStreamBlock holds it, cut to `framesPerBlock` sample frames each (the
// count the tags give: the padding bits of a block's last byte would read as more codes).
// Nothing when this libavcodec has no decoder for it. Throws std::runtime_error on data the
// decoder rejects.
std::optional<std::vector<std::int16_t>> decodeSwfAdpcm(const std::vector<std::vector<std::uint8_t>>& blocks,
                                                        int sampleRate, bool stereo, std::size_t framesPerBlock);

}  // namespace lumigrab::codecs
