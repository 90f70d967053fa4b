// Textures of the software Stage3D pipeline: flat, cube and rectangle textures with their mip
// levels, held as straight (not premultiplied) RGBA bytes, and sampling them as the AGAL
// sampler fields and setSamplerStateAt ask.
#pragma once

#include "swf/agal/agal.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::player::stage3d {

using Vec4 = std::array<float, 4>;

// The largest side a texture may have; a bigger one is refused rather than allocated.
inline constexpr int kMaxTextureSide = 4096;

struct TextureLevel {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, straight colour
};

struct SamplerSettings {
    swf::agal::Wrap wrap = swf::agal::Wrap::Clamp;
    swf::agal::Filter filter = swf::agal::Filter::Nearest;
    swf::agal::MipFilter mip = swf::agal::MipFilter::None;
    float lodBias = 0;
};

class Texture {
public:
    enum class Kind : std::uint8_t { Flat, Cube, Rectangle };

    // Throws Stage3dError for a side out of range, or not a power of two where one is needed.
    Texture(Kind kind, int width, int height, bool mipmapped);

    Kind kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int levelCount() const { return levelCount_; }
    std::size_t byteSize() const;

    // Replaces one mip level of one face (0 for all but cube textures; +x, -x, +y, -y, +z, -z)
    // with `rgba`, which holds exactly that level's texels. Throws Stage3dError otherwise.
    void upload(int face, int level, std::span<const std::uint8_t> rgba);
    const TextureLevel& level(int face, int level) const;
    TextureLevel& level(int face, int level);

    // A texel of a flat or rectangle texture at (u, v) in 0..1 texture space, or of a cube
    // texture in the direction (u, v, w); `lod` is the mip level asked for before the bias.
    Vec4 sample(const Vec4& coord, float lod, const SamplerSettings& settings) const;

private:
    Vec4 sampleLevel(int face, int level, float u, float v, const SamplerSettings& settings) const;

    Kind kind_;
    int width_;
    int height_;
    int levelCount_;
    std::vector<TextureLevel> levels_;  // face-major
};

}  // namespace lumigrab::player::stage3d
