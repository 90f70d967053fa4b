// Compressed textures of Stage3D (the ATF container) decoded into straight RGBA texels: the
// block-compressed kinds, whose DXT1 or DXT5 blocks each mip level carries beside those of
// other graphics chips.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::codecs {

struct AtfLevel {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AtfTexture {
    bool cube = false;
    bool alpha = false;  // DXT5 rather than DXT1
    int width = 0;
    int height = 0;
    int levels = 0;
    std::vector<AtfLevel> faces;  // face by face, each with its levels
    const AtfLevel& level(int face, int level) const { return faces.at(static_cast<std::size_t>(face * levels + level)); }
};

// Throws DecodeError for a damaged container or a kind it does not decode (the ones whose
// texels are JPEG-XR coded).
AtfTexture decodeAtf(std::span<const std::uint8_t> bytes);

}  // namespace lumigrab::codecs
