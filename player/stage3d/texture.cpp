/*
 * Holds texture images and samples them the way fragment programs do. The constructor checks the
 * size and kind, works out the mip level count and allocates zeroed RGBA levels face by face.
 * upload replaces one whole level at a time. sample maps a cube direction to a side and uv,
 * chooses one or two mip levels from lod plus the sampler's bias, and hands each to sampleLevel,
 * which wraps or clamps texel indices and filters with nearest or bilinear lookups. Levels are
 * stored face-major, so level(face, l) and upload share one index formula.
 */
#include "texture.h"

#include "stage3d_error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace lumigrab::player::stage3d {

namespace {

using swf::agal::Filter;
using swf::agal::MipFilter;
using swf::agal::Wrap;

// Repeat takes the index modulo size and lifts negative remainders: -1 in size 4 becomes 3.
// Otherwise the index is clamped to the edge texel.
int wrapIndex(int i, int size, bool repeat) {
    if (repeat) {
        i %= size;
        return i < 0 ? i + size : i;
    }
    return std::clamp(i, 0, size - 1);
}

Vec4 texel(const TextureLevel& l, int x, int y) {
    // Converts the texel's straight bytes to 0..1 per channel.
    const std::size_t at = (static_cast<std::size_t>(y) * l.width + x) * 4;
    return {l.rgba[at] / 255.0f, l.rgba[at + 1] / 255.0f, l.rgba[at + 2] / 255.0f, l.rgba[at + 3] / 255.0f};
}

Vec4 mix(const Vec4& a, const Vec4& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,
            a[3] + (b[3] - a[3]) * t};
}

}  // namespace

Texture::Texture(Kind kind, int width, int height, bool mipmapped)
    : kind_(kind), width_(width), height_(height) {
    // The range check runs first, so a huge power of two is refused for its size and not for its
    // shape.
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide) {
        throw Stage3dError("texture size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is out of range (1 to " + std::to_string(kMaxTextureSide) + ")");
    }
    const bool powers = std::has_single_bit(static_cast<unsigned>(width)) &&
                        std::has_single_bit(static_cast<unsigned>(height));
    // Only rectangle textures may have sides that are not powers of two.
    if (kind != Kind::Rectangle && !powers) {
        throw Stage3dError("texture size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is not a power of two");
    }
    if (kind == Kind::Cube && width != height) throw Stage3dError("a cube texture is square");
    levelCount_ = 1;
    if (mipmapped && kind != Kind::Rectangle) {
        // One level per halving of the longer side: 16 gives bit_width 5, that is levels of 16, 8,
        // 4, 2 and 1.
        levelCount_ = std::bit_width(static_cast<unsigned>(std::max(width, height)));
    }
    const int faces = kind == Kind::Cube ? 6 : 1;
    for (int f = 0; f < faces; ++f) {
        for (int l = 0; l < levelCount_; ++l) {
            TextureLevel lv;
            // The shorter side stops at 1: a 16x4 texture has heights 4, 2, 1, 1, 1.
            lv.width = std::max(1, width >> l);
            lv.height = std::max(1, height >> l);
            lv.rgba.assign(static_cast<std::size_t>(lv.width) * lv.height * 4, 0);
            levels_.push_back(std::move(lv));
        }
    }
}

std::size_t Texture::byteSize() const {
    std::size_t n = 0;
    for (const auto& l : levels_) n += l.rgba.size();
    return n;
}

const TextureLevel& Texture::level(int face, int level) const {
    // vector::at throws std::out_of_range for a face or level past the end rather than reading
    // outside the storage.
    return levels_.at(static_cast<std::size_t>(face) * levelCount_ + level);
}

TextureLevel& Texture::level(int face, int level) {
    return levels_.at(static_cast<std::size_t>(face) * levelCount_ + level);
}

void Texture::upload(int face, int level, std::span<const std::uint8_t> rgba) {
    const int faces = kind_ == Kind::Cube ? 6 : 1;
    if (face < 0 || face >= faces) throw Stage3dError("cube side " + std::to_string(face) + " is out of range");
    if (level < 0 || level >= levelCount_) {
        throw Stage3dError("mip level " + std::to_string(level) + " is out of range");
    }
    TextureLevel& l = levels_[static_cast<std::size_t>(face) * levelCount_ + level];
    // Partial uploads are refused; the byte count must match the level exactly.
    if (rgba.size() != l.rgba.size()) {
        throw Stage3dError("mip level " + std::to_string(level) + " wants " + std::to_string(l.width) + "x" +
                           std::to_string(l.height) + " texels");
    }
    std::copy(rgba.begin(), rgba.end(), l.rgba.begin());
}

Vec4 Texture::sampleLevel(int face, int lv, float u, float v, const SamplerSettings& s) const {
    const TextureLevel& l = level(face, lv);
    // Cube sides always clamp, whatever wrap mode is set.
    const bool repeatU = kind_ != Kind::Cube && (s.wrap == Wrap::Repeat || s.wrap == Wrap::RepeatUClampV);
    const bool repeatV = kind_ != Kind::Cube && (s.wrap == Wrap::Repeat || s.wrap == Wrap::ClampURepeatV);
    // NaN or infinite coordinates sample as 0.
    if (!std::isfinite(u)) u = 0;
    if (!std::isfinite(v)) v = 0;
    // Far outside the texture every coordinate samples the same as its wrapped or clamped one;
    // keep the integer conversions in range.
    u = std::clamp(u, -1e6f, 1e6f);
    v = std::clamp(v, -1e6f, 1e6f);
    const float x = u * static_cast<float>(l.width);
    const float y = v * static_cast<float>(l.height);
    if (s.filter == Filter::Nearest) {
        return texel(l, wrapIndex(static_cast<int>(std::floor(x)), l.width, repeatU),
                     wrapIndex(static_cast<int>(std::floor(y)), l.height, repeatV));
    }
    // Texel centres sit at half-integers, so the half-texel shift makes x0 the texel to the left
    // of the centre and tx the weight of the next one: u = 0.5 on width 2 gives fx = 0.5, x0 = 0,
    // tx = 0.5.
    const float fx = x - 0.5f;
    const float fy = y - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const int xa = wrapIndex(x0, l.width, repeatU), xb = wrapIndex(x0 + 1, l.width, repeatU);
    const int ya = wrapIndex(y0, l.height, repeatV), yb = wrapIndex(y0 + 1, l.height, repeatV);
    return mix(mix(texel(l, xa, ya), texel(l, xb, ya), tx), mix(texel(l, xa, yb), texel(l, xb, yb), tx), ty);
}

Vec4 Texture::sample(const Vec4& coord, float lod, const SamplerSettings& s) const {
    int face = 0;
    float u = coord[0];
    float v = coord[1];
    // Side order is +x, -x, +y, -y, +z, -z; on ties x wins over y and z, and y wins over z.
    if (kind_ == Kind::Cube) {
        // The major axis picks the side; the other two give its coordinates.
        const float x = coord[0], y = coord[1], z = coord[2];
        const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        float sc, tc, ma;
        if (ax >= ay && ax >= az) {
            face = x >= 0 ? 0 : 1;
            sc = x >= 0 ? -z : z;
            tc = -y;
            ma = ax;
        } else if (ay >= az) {
            face = y >= 0 ? 2 : 3;
            sc = x;
            tc = y >= 0 ? z : -z;
            ma = ay;
        } else {
            face = z >= 0 ? 4 : 5;
            sc = z >= 0 ? x : -x;
            tc = -y;
            ma = az;
        }
        // A zero direction would divide by zero; with ma = 1 it samples the centre of side +x (u =
        // v = 0.5).
        if (ma == 0) ma = 1;
        // sc / ma and tc / ma lie in -1..1 and are moved into 0..1.
        u = (sc / ma + 1) * 0.5f;
        v = (tc / ma + 1) * 0.5f;
    }
    if (s.mip == MipFilter::None || levelCount_ == 1) return sampleLevel(face, 0, u, v, s);
    // lod plus bias is clamped to 0 .. levelCount - 1; a non-finite sum counts as 0.
    const float clamped = std::clamp(std::isfinite(lod + s.lodBias) ? lod + s.lodBias : 0.0f, 0.0f,
                                     static_cast<float>(levelCount_ - 1));
    // lround rounds halves away from zero, so lod 1.5 selects level 2.
    if (s.mip == MipFilter::Nearest) return sampleLevel(face, static_cast<int>(std::lround(clamped)), u, v, s);
    const int l0 = static_cast<int>(std::floor(clamped));
    // l1 stops at the last level, so a clamped lod on that level mixes it with itself.
    const int l1 = std::min(l0 + 1, levelCount_ - 1);
    return mix(sampleLevel(face, l0, u, v, s), sampleLevel(face, l1, u, v, s), clamped - static_cast<float>(l0));
}

}  // namespace lumigrab::player::stage3d
