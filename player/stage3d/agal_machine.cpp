/*
 * Interprets an AGAL shader program over up to kMaxLanes lanes at a time. run zeroes each lane's
 * temporaries, then steps through the code with a per-lane active mask for if/else/eif. It sends
 * tex to sample and evaluates every other op per lane through read and write. read resolves a
 * source register, direct or relative into the constants, applies its swizzle, and yields zeros
 * when out of range. write applies the destination mask. With four lanes, lanes 1 and 2 are taken
 * as the steps across and down from lane 0, which gives ddx, ddy and the sampler's mip level.
 */
#include "agal_machine.h"

#include "stage3d_error.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace lumigrab::player::stage3d {

namespace {

using swf::agal::Opcode;
using swf::agal::RegisterType;

// Read in place of any register that is out of range or of a type read does not handle.
constexpr Vec4 kZero{0, 0, 0, 0};

float dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot4(const Vec4& a, const Vec4& b) { return dot3(a, b) + a[3] * b[3]; }

template <typename F>
Vec4 each(const Vec4& a, const Vec4& b, F f) {
    return {f(a[0], b[0]), f(a[1], b[1]), f(a[2], b[2]), f(a[3], b[3])};
}

template <typename F>
Vec4 each(const Vec4& a, F f) {
    return {f(a[0]), f(a[1]), f(a[2]), f(a[3])};
}

// The level is log2 of the longer step length, since 0.5 * log2(rho) equals log2(sqrt(rho)). For
// example, a 256-wide texture whose u steps 1/128 across gives dux 2, rho 4, level 1. A zero step
// gives level 0.
float level(const Vec4& c0, const Vec4& cx, const Vec4& cy, const Texture& t) {
    // The larger footprint of one pixel step across or down, in texels of level 0.
    const float w = static_cast<float>(t.width()), h = static_cast<float>(t.height());
    const float dux = (cx[0] - c0[0]) * w, dvx = (cx[1] - c0[1]) * h;
    const float duy = (cy[0] - c0[0]) * w, dvy = (cy[1] - c0[1]) * h;
    const float rho = std::max(dux * dux + dvx * dvx, duy * duy + dvy * dvy);
    return rho > 0 ? 0.5f * std::log2(rho) : 0.0f;
}

}  // namespace

Vec4 AgalMachine::read(const swf::agal::Source& s, const AgalLane& lane, int row) const {
    const Vec4* reg = &kZero;
    if (s.relative) {
        const swf::agal::Source index{s.indexType, s.index};
        // Relative addressing reads the index register with its own swizzle and takes component
        // indexSelect. The result is floored, then offset and row are added. For example, 2.7 with
        // offset 3 and row 1 reads constant 6.
        const float base = read(index, lane)[s.indexSelect];
        const double at = std::floor(static_cast<double>(base)) + s.offset + row;
        // Past the register file a GPU reads zeros; so do we.
        if (at >= 0 && at < static_cast<double>(constants_.size())) reg = &constants_[static_cast<std::size_t>(at)];
    } else {
        // row steps through consecutive registers for the matrix ops.
        const std::size_t at = static_cast<std::size_t>(s.index) + static_cast<std::size_t>(row);
        switch (s.type) {
        case RegisterType::Attribute: if (at < lane.attributes.size()) reg = &lane.attributes[at]; break;
        case RegisterType::Constant: if (at < constants_.size()) reg = &constants_[at]; break;
        case RegisterType::Temporary: if (at < lane.temporaries.size()) reg = &lane.temporaries[at]; break;
        case RegisterType::Varying: if (at < lane.varyings.size()) reg = &lane.varyings[at]; break;
        default: break;
        }
    }
    // Output component i is the register's component(i) of the source swizzle.
    return {(*reg)[s.component(0)], (*reg)[s.component(1)], (*reg)[s.component(2)], (*reg)[s.component(3)]};
}

void AgalMachine::write(const swf::agal::Destination& d, AgalLane& lane, const Vec4& v) {
    Vec4* reg = nullptr;
    switch (d.type) {
    // at() throws std::out_of_range for an index past the lane's temporaries or varyings.
    case RegisterType::Temporary: reg = &lane.temporaries.at(d.index); break;
    case RegisterType::Varying: reg = &lane.varyings.at(d.index); break;
    case RegisterType::Output: reg = &lane.output; break;
    case RegisterType::DepthOutput:
        // Only the x component reaches depth, and only when its mask bit is set. wroteDepth_ is
        // set either way.
        if ((d.mask & 1) != 0) lane.depth = v[0];
        wroteDepth_ = true;
        return;
    default: return;
    }
    // Mask bit i gates component i. For example, mask 0b0101 writes x and z.
    for (int i = 0; i < 4; ++i) {
        if ((d.mask >> i) & 1) (*reg)[i] = v[i];
    }
}

void AgalMachine::sample(const swf::agal::Instruction& ins, std::span<AgalLane> lanes,
                         const std::array<bool, kMaxLanes>& active) {
    const auto& sm = ins.sampler;
    const TextureUnit* unit = sm.index < textures_.size() ? &textures_[sm.index] : nullptr;
    // An unbound sampler, or a 2D/cube mismatch, throws Stage3dError instead of reading.
    if (unit == nullptr || unit->texture == nullptr) {
        throw Stage3dError("sampler " + std::to_string(sm.index) + " has no texture bound");
    }
    const Texture& t = *unit->texture;
    if ((sm.dimension == swf::agal::TextureDimension::Cube) != (t.kind() == Texture::Kind::Cube)) {
        throw Stage3dError("sampler " + std::to_string(sm.index) + " reads a texture of another kind");
    }
    SamplerSettings settings;
    // The unit's state wins when it is overridden or when the sampler ignores its own state.
    // Otherwise any filter other than Nearest becomes Linear. The LOD bias always comes from the
    // instruction.
    if (unit->overridden || sm.ignoresOwnState()) {
        settings = unit->state;
    } else {
        settings.wrap = sm.wrap;
        settings.filter = sm.filter == swf::agal::Filter::Nearest ? swf::agal::Filter::Nearest : swf::agal::Filter::Linear;
        settings.mip = sm.mip;
    }
    settings.lodBias = sm.lodBias;
    std::array<Vec4, kMaxLanes> coords{};
    // Coordinates are read for inactive lanes too, so the quad's mip level uses all four.
    for (std::size_t l = 0; l < lanes.size(); ++l) coords[l] = read(ins.a, lanes[l]);
    float lod = 0;
    // One level serves the whole quad, and only for a full quad with mipmapping on. Otherwise the
    // level is 0.
    if (lanes.size() == 4 && settings.mip != swf::agal::MipFilter::None) {
        lod = level(coords[0], coords[1], coords[2], t);
    }
    for (std::size_t l = 0; l < lanes.size(); ++l) {
        if (active[l]) write(ins.dest, lanes[l], t.sample(coords[l], lod, settings));
    }
}

void AgalMachine::run(std::span<AgalLane> lanes) {
    // Temporaries are cleared each run, so no value carries over between invocations.
    for (auto& lane : lanes) lane.temporaries.fill(kZero);
    const std::size_t n = lanes.size();
    // Lanes switched off by if/else; a stack of what each open if saved.
    std::array<bool, kMaxLanes> active{true, true, true, true};
    // Up to 64 nested ifs, each saving the mask it replaced and the lanes whose condition held.
    std::array<std::array<bool, kMaxLanes>, 64> saved{};
    std::array<std::array<bool, kMaxLanes>, 64> taken{};
    int depth = 0;
    for (const auto& ins : program_.code) {
        switch (ins.op) {
        case Opcode::Ife: case Opcode::Ine: case Opcode::Ifg: case Opcode::Ifl: {
            if (depth >= static_cast<int>(saved.size())) throw Stage3dError("ifs nested too deep");
            saved[depth] = active;
            for (std::size_t l = 0; l < n; ++l) {
                const float a = read(ins.a, lanes[l])[0], b = read(ins.b, lanes[l])[0];
                // Only the x components are compared. Ifg tests >= and Ifl tests <. A lane already
                // off stays off.
                const bool c = ins.op == Opcode::Ife ? a == b : ins.op == Opcode::Ine ? a != b
                             : ins.op == Opcode::Ifg ? a >= b : a < b;
                taken[depth][l] = c;
                active[l] = active[l] && c;
            }
            ++depth;
            continue;
        }
        case Opcode::Els:
            // The else branch turns on lanes that were active when the if opened and whose
            // condition failed. Depth is unchanged until eif.
            for (std::size_t l = 0; l < n; ++l) active[l] = saved[depth - 1][l] && !taken[depth - 1][l];
            continue;
        case Opcode::Eif:
            // Restores the mask from before the matching if.
            active = saved[--depth];
            continue;
        case Opcode::Tex:
            sample(ins, lanes, active);
            continue;
        default:
            break;
        }
        std::array<Vec4, kMaxLanes> a{};
        // Source a is read for every lane, inactive ones included, so Ddx and Ddy see the whole
        // quad.
        for (std::size_t l = 0; l < n; ++l) a[l] = read(ins.a, lanes[l]);
        for (std::size_t l = 0; l < n; ++l) {
            if (!active[l]) continue;
            AgalLane& lane = lanes[l];
            const Vec4& x = a[l];
            Vec4 r{};
            switch (ins.op) {
            case Opcode::Mov: r = x; break;
            case Opcode::Add: r = each(x, read(ins.b, lane), [](float p, float q) { return p + q; }); break;
            case Opcode::Sub: r = each(x, read(ins.b, lane), [](float p, float q) { return p - q; }); break;
            case Opcode::Mul: r = each(x, read(ins.b, lane), [](float p, float q) { return p * q; }); break;
            case Opcode::Div: r = each(x, read(ins.b, lane), [](float p, float q) { return p / q; }); break;
            case Opcode::Min: r = each(x, read(ins.b, lane), [](float p, float q) { return std::min(p, q); }); break;
            case Opcode::Max: r = each(x, read(ins.b, lane), [](float p, float q) { return std::max(p, q); }); break;
            case Opcode::Pow: r = each(x, read(ins.b, lane), [](float p, float q) { return std::pow(p, q); }); break;
            case Opcode::Sge: r = each(x, read(ins.b, lane), [](float p, float q) { return p >= q ? 1.0f : 0.0f; }); break;
            case Opcode::Slt: r = each(x, read(ins.b, lane), [](float p, float q) { return p < q ? 1.0f : 0.0f; }); break;
            case Opcode::Seq: r = each(x, read(ins.b, lane), [](float p, float q) { return p == q ? 1.0f : 0.0f; }); break;
            case Opcode::Sne: r = each(x, read(ins.b, lane), [](float p, float q) { return p != q ? 1.0f : 0.0f; }); break;
            case Opcode::Rcp: r = each(x, [](float p) { return 1.0f / p; }); break;
            case Opcode::Frc: r = each(x, [](float p) { return p - std::floor(p); }); break;
            case Opcode::Sqt: r = each(x, [](float p) { return std::sqrt(p); }); break;
            case Opcode::Rsq: r = each(x, [](float p) { return 1.0f / std::sqrt(p); }); break;
            case Opcode::Log: r = each(x, [](float p) { return std::log2(p); }); break;
            case Opcode::Exp: r = each(x, [](float p) { return std::exp2(p); }); break;
            case Opcode::Sin: r = each(x, [](float p) { return std::sin(p); }); break;
            case Opcode::Cos: r = each(x, [](float p) { return std::cos(p); }); break;
            case Opcode::Abs: r = each(x, [](float p) { return std::fabs(p); }); break;
            case Opcode::Neg: r = each(x, [](float p) { return -p; }); break;
            case Opcode::Sat: r = each(x, [](float p) { return std::clamp(p, 0.0f, 1.0f); }); break;
            case Opcode::Sgn: r = each(x, [](float p) { return p > 0 ? 1.0f : p < 0 ? -1.0f : 0.0f; }); break;
            case Opcode::Nrm: {
                const float len = std::sqrt(dot3(x, x));
                // Divides by the xyz length and sets w to 0.
                r = {x[0] / len, x[1] / len, x[2] / len, 0};
                break;
            }
            case Opcode::Crs: {
                const Vec4 y = read(ins.b, lane);
                r = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0], 0};
                break;
            }
            // The dot product is copied to all four components.
            case Opcode::Dp3: { const float d = dot3(x, read(ins.b, lane)); r = {d, d, d, d}; break; }
            case Opcode::Dp4: { const float d = dot4(x, read(ins.b, lane)); r = {d, d, d, d}; break; }
            case Opcode::M33:
                // Component i is x dotted with register b plus i. For example, with b at constant
                // 4, M44 reads constants 4 to 7.
                r = {dot3(x, read(ins.b, lane, 0)), dot3(x, read(ins.b, lane, 1)), dot3(x, read(ins.b, lane, 2)), 0};
                break;
            case Opcode::M34:
                r = {dot4(x, read(ins.b, lane, 0)), dot4(x, read(ins.b, lane, 1)), dot4(x, read(ins.b, lane, 2)), 0};
                break;
            case Opcode::M44:
                r = {dot4(x, read(ins.b, lane, 0)), dot4(x, read(ins.b, lane, 1)), dot4(x, read(ins.b, lane, 2)),
                     dot4(x, read(ins.b, lane, 3))};
                break;
            case Opcode::Ddx: case Opcode::Ddy: {
                // Without four lanes, r stays zero and zero is written.
                if (n != 4) break;
                // Coarse derivatives: one difference for the whole quad.
                const Vec4& from = a[0];
                const Vec4& to = a[ins.op == Opcode::Ddx ? 1 : 2];
                // For example, u of 0.1 in lane 0 and 0.3 in lane 1 gives ddx 0.2 in every lane.
                r = each(to, from, [](float p, float q) { return p - q; });
                break;
            }
            case Opcode::Kil:
                // Only a negative x kills the lane, and no register is written.
                if (x[0] < 0) lane.killed = true;
                continue;
            default:
                // An op not handled here writes nothing.
                continue;
            }
            write(ins.dest, lane, r);
        }
    }
}

}  // namespace lumigrab::player::stage3d
