// Runs an AGAL program for up to four invocations in step: one vertex, or the 2x2 pixels of a
// quad so that ddx, ddy and the mip level of tex come from the neighbouring pixels.
#pragma once

#include "texture.h"

#include "swf/agal/agal.h"

#include <array>
#include <cstdint>
#include <span>

namespace lumigrab::player::stage3d {

inline constexpr int kMaxLanes = 4;
inline constexpr int kMaxAttributes = 16;
inline constexpr int kMaxVaryings = 10;
inline constexpr int kMaxTemporaries = 26;
inline constexpr int kMaxSamplers = 16;

// What tex reads from: the texture bound to each sampler and the state setSamplerStateAt set.
struct TextureUnit {
    const Texture* texture = nullptr;
    bool overridden = false;  // setSamplerStateAt was called for this sampler
    SamplerSettings state;
};

struct AgalLane {
    std::array<Vec4, kMaxAttributes> attributes{};
    std::array<Vec4, kMaxVaryings> varyings{};
    std::array<Vec4, kMaxTemporaries> temporaries{};
    Vec4 output{};
    float depth = 0;
    bool killed = false;
};

class AgalMachine {
public:
    AgalMachine(const swf::agal::Program& program, std::span<const Vec4> constants,
                std::span<const TextureUnit> textures)
        : program_(program), constants_(constants), textures_(textures) {}

    // Runs the program over lanes[0 .. count). With four lanes they are a quad: 0 and 1 the
    // top row, 2 and 3 the bottom one. Throws Stage3dError for a sampler with no texture.
    void run(std::span<AgalLane> lanes);
    bool wroteDepth() const { return wroteDepth_; }

private:
    Vec4 read(const swf::agal::Source& s, const AgalLane& lane, int row = 0) const;
    void write(const swf::agal::Destination& d, AgalLane& lane, const Vec4& v);
    void sample(const swf::agal::Instruction& ins, std::span<AgalLane> lanes, const std::array<bool, kMaxLanes>& active);

    const swf::agal::Program& program_;
    std::span<const Vec4> constants_;
    std::span<const TextureUnit> textures_;
    bool wroteDepth_ = false;
};

}  // namespace lumigrab::player::stage3d
