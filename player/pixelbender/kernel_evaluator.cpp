/*
 * Interprets a decoded Pixel Bender kernel on the CPU, one output pixel at a time. The constructor
 * gives each parameter a value vector, and setParameter and setInput then fill in values and
 * images. run checks the size and the inputs, builds float and int registers four lanes wide, and
 * calls runPixel at every pixel centre in row order. After each pixel it copies the output
 * parameter's register into the image. runPixel reloads the parameters, puts the pixel coordinate
 * into _OutCoord, and steps through the code with if/else skipping, swizzles, write masks and
 * column-major matrices. steps_ counts instructions across a whole run, bounding its cost by
 * kMaxKernelSteps.
 */
#include "kernel_evaluator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumigrab::player::pixelbender {

namespace {

using swf::pixelbender::Instruction;
using swf::pixelbender::Op;
using swf::pixelbender::Parameter;
using swf::pixelbender::Register;
using swf::pixelbender::Type;
using Vec = std::array<float, 4>;

// The components a parameter of this type holds in its first register (a vector's follow the
// mask), and how many registers a matrix spans.
std::vector<int> maskComponents(std::uint8_t mask) {
    // Bit 3 of the mask is component 0 and bit 0 is component 3: mask 0xc gives {0, 1}, 0x8 gives
    // {0} and 0xf gives all four.
    std::vector<int> out;
    for (int c = 0; c < 4; ++c) {
        if ((mask >> (3 - c)) & 1) out.push_back(c);
    }
    return out;
}

// A pixel outside the image, or a channel the image lacks, reads as 0, which is why samples off
// the edge come out clear. In a 2-wide, 4-channel image, (x 1, y 0, channel 3) is
// values[(0*2+1)*4+3] = values[7].
float texel(const FloatImage& im, int x, int y, int c) {
    if (x < 0 || y < 0 || x >= im.width || y >= im.height || c >= im.channels) return 0;
    return im.values[(static_cast<std::size_t>(y) * im.width + x) * im.channels + c];
}

}  // namespace

// One set of registers serves every pixel of a run: f holds the float registers and i the int
// ones, each four lanes wide.
struct KernelEvaluator::Registers {
    std::vector<Vec> f;
    std::vector<std::array<std::int32_t, 4>> i;
};

KernelEvaluator::KernelEvaluator(const swf::pixelbender::Kernel& kernel) : kernel_(kernel) {
    for (const Parameter& p : kernel.parameters) {
        // valueCount gives how many numbers the type holds; the vector starts as that many zeros.
        std::vector<double> v(static_cast<std::size_t>(swf::pixelbender::valueCount(p.type)), 0.0);
        // A defaultValue is taken only when it has exactly that many numbers; otherwise the zeros
        // stay.
        if (const auto* d = p.find("defaultValue"); d != nullptr && d->value.numbers.size() == v.size()) v = d->value.numbers;
        values_.push_back(std::move(v));
    }
    // Inputs start unset, and run refuses to start until setInput has given each one an image.
    inputs_.assign(kernel.inputs.size(), nullptr);
}

void KernelEvaluator::setParameter(std::string_view name, std::span<const double> values) {
    for (std::size_t p = 0; p < kernel_.parameters.size(); ++p) {
        const Parameter& param = kernel_.parameters[p];
        // Output parameters are skipped, so naming one throws the same error as an unknown name.
        if (param.name != name || param.output) continue;
        // A wrong count throws before anything is assigned, so the previous values remain.
        if (values.size() != values_[p].size()) {
            throw KernelError("parameter " + param.name + " takes " + std::to_string(values_[p].size()) +
                              " values, not " + std::to_string(values.size()));
        }
        values_[p].assign(values.begin(), values.end());
        return;
    }
    throw KernelError("the kernel has no parameter " + std::string(name));
}

std::vector<double> KernelEvaluator::parameter(std::string_view name) const {
    for (std::size_t p = 0; p < kernel_.parameters.size(); ++p) {
        // Unlike setParameter, this also matches an output parameter.
        if (kernel_.parameters[p].name == name) return values_[p];
    }
    throw KernelError("the kernel has no parameter " + std::string(name));
}

void KernelEvaluator::setInput(std::size_t index, const FloatImage* image) {
    // Only the pointer is kept, so the image must outlive every run that samples it; nullptr
    // unsets the input.
    if (index >= inputs_.size()) throw KernelError("the kernel has no input " + std::to_string(index));
    inputs_[index] = image;
}

FloatImage KernelEvaluator::run(int width, int height) {
    // Each side may reach 8192, but the area is capped on its own: 2048x2048 = 4194304 pixels
    // passes and 4096x2048 does not. The product is taken in 64 bits so that two large sides
    // cannot overflow int.
    if (width < 0 || height < 0 || width > kMaxOutputSide || height > kMaxOutputSide ||
        static_cast<std::int64_t>(width) * height > kMaxOutputPixels) {
        throw KernelError("output size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
    }
    for (std::size_t t = 0; t < inputs_.size(); ++t) {
        if (inputs_[t] == nullptr) throw KernelError("input " + kernel_.inputs[t].name + " has no image");
    }
    const Parameter* out = nullptr;
    // If several parameters are marked as outputs, the last one wins.
    for (const auto& p : kernel_.parameters) {
        if (p.output) out = &p;
    }
    // The output's write mask sets the channel count: 0xf gives 4 channels to a pixel and 0x8
    // gives 1.
    const std::vector<int> outComponents = maskComponents(out->mask);
    FloatImage image;
    image.width = width;
    image.height = height;
    image.channels = static_cast<int>(outComponents.size());
    image.values.resize(static_cast<std::size_t>(width) * height * outComponents.size());
    Registers r;
    // Registers are built once per run and not cleared between pixels; runPixel reloads only the
    // parameters.
    r.f.assign(static_cast<std::size_t>(kernel_.floatRegisters), Vec{});
    // At least one int register exists because comparisons always write their answer into i0.
    r.i.assign(static_cast<std::size_t>(std::max(kernel_.intRegisters, 1)), {});
    // The budget spans the whole run, not one pixel, so a large output with a long kernel can
    // throw part-way through.
    steps_ = 0;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Coordinates are pixel centres, so pixel (0, 0) runs at (0.5, 0.5).
            runPixel(r, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            const Vec& o = r.f[out->reg.index];
            // Only the masked components are copied, in mask order, so they line up with
            // image.channels.
            for (const int c : outComponents) image.values[at++] = o[static_cast<std::size_t>(c)];
        }
    }
    return image;
}

void KernelEvaluator::runPixel(Registers& r, float x, float y) {
    // Parameters are loaded afresh: a kernel may write over their registers.
    for (std::size_t p = 0; p < kernel_.parameters.size(); ++p) {
        const Parameter& param = kernel_.parameters[p];
        if (param.output) continue;
        const auto& v = values_[p];
        // _OutCoord ignores values_ and receives this pixel's centre in its first two masked
        // components.
        if (param.name == "_OutCoord") {
            const auto comps = maskComponents(param.mask);
            if (comps.size() >= 2) {
                r.f[param.reg.index][static_cast<std::size_t>(comps[0])] = x;
                r.f[param.reg.index][static_cast<std::size_t>(comps[1])] = y;
            }
            continue;
        }
        if (swf::pixelbender::isMatrixType(param.type)) {
            const int n = param.type == Type::Float2x2 ? 2 : param.type == Type::Float3x3 ? 3 : 4;
            for (int col = 0; col < n; ++col) {
                for (int row = 0; row < n; ++row) {
                    // A 2x2 sits in one register, with entry (col, row) at component col*2+row. A
                    // 3x3 or 4x4 takes one register per column, with the row as component. Values
                    // arrive column by column as v[col*n+row], so v = {a, b, c, d} gives a 2x2 the
                    // columns (a, b) and (c, d).
                    const std::size_t reg = param.reg.index + (n == 2 ? 0 : static_cast<std::size_t>(col));
                    const std::size_t comp = n == 2 ? static_cast<std::size_t>(col * 2 + row) : static_cast<std::size_t>(row);
                    r.f[reg][comp] = static_cast<float>(v[static_cast<std::size_t>(col * n + row)]);
                }
            }
            continue;
        }
        // Scalars and vectors fill their masked components in order; an int register gets each
        // value truncated toward zero.
        const auto comps = maskComponents(param.mask);
        for (std::size_t k = 0; k < comps.size() && k < v.size(); ++k) {
            const auto c = static_cast<std::size_t>(comps[k]);
            if (param.reg.isInt) r.i[param.reg.index][c] = static_cast<std::int32_t>(v[k]);
            else r.f[param.reg.index][c] = static_cast<float>(v[k]);
        }
    }

    // Int registers read back as floats, so every instruction below computes in float whatever its
    // register kind.
    const auto readReg = [&](Register reg) -> Vec {
        if (!reg.isInt) return r.f[reg.index];
        const auto& v = r.i[reg.index];
        return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])};
    };
    const auto writeComp = [&](Register reg, int c, float v) {
        // An int destination is clamped to [-2^31, 2147483520], the largest float below 2^31, so
        // the cast stays inside int32; NaN and infinities become 0.
        if (reg.isInt) r.i[reg.index][static_cast<std::size_t>(c)] = std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(v, -2147483648.0f, 2147483520.0f)) : 0;
        else r.f[reg.index][static_cast<std::size_t>(c)] = v;
    };
    const auto source = [&](const Instruction& ins) {
        const Vec s = readReg(ins.src);
        Vec out{};
        // The source gives ins.size lanes, each picked by the swizzle; the remaining lanes are 0.
        for (int k = 0; k < ins.size; ++k) out[static_cast<std::size_t>(k)] = s[static_cast<std::size_t>(ins.component(k))];
        return out;
    };
    // The destination's own values, in the order of its mask.
    const auto destination = [&](const Instruction& ins, const std::vector<int>& comps) {
        // Destination lane k then meets source lane k in the element-wise operations below.
        const Vec d = readReg(ins.dst);
        Vec out{};
        for (std::size_t k = 0; k < comps.size(); ++k) out[k] = d[static_cast<std::size_t>(comps[k])];
        return out;
    };
    const auto sample = [&](const Instruction& ins, bool linear) {
        // The sampled input is the one whose declared index matches the instruction's texture;
        // with no match, input 0 is used.
        std::size_t input = 0;
        for (std::size_t t = 0; t < kernel_.inputs.size(); ++t) {
            if (kernel_.inputs[t].index == ins.texture) input = t;
        }
        const FloatImage& img = *inputs_[input];
        Vec s = source(ins);
        // Coordinates far outside every image read the same clear pixels as those just outside.
        for (float& v : s) v = std::isnan(v) ? -1.0f : std::clamp(v, -1e7f, 1e7f);
        Vec c{};
        if (!linear) {
            // floor rather than truncation keeps a coordinate of -0.5 on texel -1, which reads as
            // clear, instead of texel 0.
            const int px = static_cast<int>(std::floor(s[0]));
            const int py = static_cast<int>(std::floor(s[1]));
            for (int k = 0; k < 4; ++k) c[static_cast<std::size_t>(k)] = texel(img, px, py, k);
        } else {
            // Linear sampling shifts by half a pixel and blends the four nearest texels. At (1.0,
            // 0.5), fx = 0.5 and fy = 0, so x0 = 0, tx = 0.5 and ty = 0, and the result is the
            // average of texels (0, 0) and (1, 0).
            const float fx = s[0] - 0.5f, fy = s[1] - 0.5f;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            const float tx = fx - static_cast<float>(x0), ty = fy - static_cast<float>(y0);
            for (int k = 0; k < 4; ++k) {
                const float top = texel(img, x0, y0, k) * (1 - tx) + texel(img, x0 + 1, y0, k) * tx;
                const float bottom = texel(img, x0, y0 + 1, k) * (1 - tx) + texel(img, x0 + 1, y0 + 1, k) * tx;
                c[static_cast<std::size_t>(k)] = top * (1 - ty) + bottom * ty;
            }
        }
        // An input of fewer channels fills the rest as an opaque grey would.
        if (img.channels == 1) c = {c[0], c[0], c[0], 1};
        const auto comps = ins.dstComponents();
        // Channels go to the destination's masked components in order, so a .zw destination
        // receives red and green.
        for (std::size_t k = 0; k < comps.size(); ++k) writeComp(ins.dst, comps[k], c[k]);
    };

    // Instructions skipped by if/else: the depth of the outermost false branch.
    int depth = 0;
    // Trace: a false If at depth 1 sets skipFrom to 1, its Else clears it so the else branch runs,
    // and EndIf returns depth to 0. An If nested inside a skipped branch only moves depth, since
    // Else and EndIf act only at skipFrom's own depth.
    int skipFrom = 0;
    for (const Instruction& ins : kernel_.code) {
        // Every instruction counts against the budget, including skipped ones and If, Else and
        // EndIf.
        if (++steps_ > kMaxKernelSteps) throw KernelError("the kernel ran past its budget of steps");
        if (ins.op == Op::If) {
            ++depth;
            // The condition is lane 0 of the swizzled source; any nonzero value runs the if
            // branch.
            if (skipFrom == 0 && source(ins)[0] == 0) skipFrom = depth;
            continue;
        }
        if (ins.op == Op::Else) {
            // At the matching depth, Else ends a skipped if branch. If the if branch ran (skipFrom
            // is 0), Else starts skipping the else branch instead.
            if (skipFrom == depth) skipFrom = 0;
            else if (skipFrom == 0) skipFrom = depth;
            continue;
        }
        if (ins.op == Op::EndIf) {
            if (skipFrom == depth) skipFrom = 0;
            --depth;
            continue;
        }
        // Inside a false branch, every other instruction is dropped.
        if (skipFrom != 0) continue;
        const auto comps = ins.dstComponents();
        switch (ins.op) {
        case Op::Nop: continue;
        case Op::LoadConstant:
            for (const int c : comps) {
                // An int destination gets intValue and a float destination gets floatValue, in
                // each masked component.
                if (ins.dst.isInt) r.i[ins.dst.index][static_cast<std::size_t>(c)] = ins.intValue;
                else r.f[ins.dst.index][static_cast<std::size_t>(c)] = ins.floatValue;
            }
            continue;
        case Op::SampleNearest: sample(ins, false); continue;
        case Op::SampleLinear: sample(ins, true); continue;
        case Op::Select: {
            // The condition is one swizzled lane of src, and the two candidate sources each carry
            // their own swizzle.
            const float cond = readReg(ins.src)[static_cast<std::size_t>(ins.component(0))];
            const Register from = cond != 0 ? ins.src2 : ins.src3;
            const std::uint8_t sw = cond != 0 ? ins.swizzle2 : ins.swizzle3;
            const Vec v = readReg(from);
            // A swizzle holds two bits per lane, highest first: lane k uses bits 7-2k and 6-2k. So
            // 0x1b picks x, y, z, w in order, and 0x00 repeats x.
            for (std::size_t k = 0; k < comps.size(); ++k) writeComp(ins.dst, comps[k], v[static_cast<std::size_t>((sw >> (6 - 2 * k)) & 3)]);
            continue;
        }
        default: break;
        }
        // A nonzero matrix is the side n of the matrices the instruction works on.
        if (ins.matrix != 0) {
            const int n = ins.matrix;
            // A matrix as columns: 2x2 packed in one register, larger ones a register a column.
            const auto column = [&](Register base, int col) {
                Vec c{};
                if (n == 2) {
                    const Vec v = readReg(base);
                    c = {v[static_cast<std::size_t>(col * 2)], v[static_cast<std::size_t>(col * 2 + 1)], 0, 0};
                } else {
                    // Column col of a 3x3 or 4x4 is the register col places after base.
                    c = readReg({static_cast<std::uint16_t>(base.index + col), base.isInt});
                }
                return c;
            };
            const auto setColumn = [&](int col, const Vec& c) {
                for (int row = 0; row < n; ++row) {
                    // Writes go through writeComp, so an int matrix destination is clamped like
                    // any other int write.
                    if (n == 2) writeComp(ins.dst, col * 2 + row, c[static_cast<std::size_t>(row)]);
                    else writeComp({static_cast<std::uint16_t>(ins.dst.index + col), ins.dst.isInt}, row, c[static_cast<std::size_t>(row)]);
                }
            };
            switch (ins.op) {
            case Op::Mov:
                for (int col = 0; col < n; ++col) setColumn(col, column(ins.src, col));
                break;
            case Op::MatrixVectorMult: case Op::VectorMatrixMult: {
                // The vector is read from the destination's own masked components, and the result
                // overwrites them.
                const Vec v = destination(ins, comps);
                Vec out{};
                for (int row = 0; row < n; ++row) {
                    float sum = 0;
                    for (int k = 0; k < n; ++k) {
                        // MatrixVectorMult gives M*v, where out[row] sums M(row, k)*v[k].
                        // VectorMatrixMult gives v*M, where out[row] is v dotted with column row.
                        // With columns (0, 1) and (-1, 0), M*(1, 0) = (0, 1) and (1, 0)*M = (0,
                        // -1).
                        sum += ins.op == Op::MatrixVectorMult ? column(ins.src, k)[static_cast<std::size_t>(row)] * v[static_cast<std::size_t>(k)]
                                                               : v[static_cast<std::size_t>(k)] * column(ins.src, row)[static_cast<std::size_t>(k)];
                    }
                    out[static_cast<std::size_t>(row)] = sum;
                }
                for (std::size_t k = 0; k < comps.size(); ++k) writeComp(ins.dst, comps[k], out[k]);
                break;
            }
            case Op::MatrixMatrixMult: {
                // Both matrices are read before any write, so a destination that is also the
                // source is multiplied by its old values.
                std::array<Vec, 4> a{}, b{};
                for (int col = 0; col < n; ++col) {
                    a[static_cast<std::size_t>(col)] = column(ins.dst, col);
                    b[static_cast<std::size_t>(col)] = column(ins.src, col);
                }
                for (int col = 0; col < n; ++col) {
                    Vec c{};
                    for (int row = 0; row < n; ++row) {
                        // The destination becomes dst*src: entry (row, col) sums dst(row,
                        // k)*src(k, col).
                        for (int k = 0; k < n; ++k) c[static_cast<std::size_t>(row)] += a[static_cast<std::size_t>(k)][static_cast<std::size_t>(row)] * b[static_cast<std::size_t>(col)][static_cast<std::size_t>(k)];
                    }
                    setColumn(col, c);
                }
                break;
            }
            default:
                throw KernelError("opcode " + std::to_string(static_cast<int>(ins.op)) + " on a matrix");
            }
            continue;
        }
        // Binary operations compute dst op src lane by lane, so Sub leaves dst - src and Div
        // leaves dst / src.
        const Vec s = source(ins);
        const Vec d = destination(ins, comps);
        Vec res{};
        const auto unary = [&](auto f) {
            for (std::size_t k = 0; k < 4; ++k) res[k] = f(s[k]);
        };
        const auto binary = [&](auto f) {
            for (std::size_t k = 0; k < 4; ++k) res[k] = f(d[k], s[k]);
        };
        // n is the instruction's lane count, used by the operations that reduce over lanes.
        const std::size_t n = ins.size;
        bool toI0 = false;
        switch (ins.op) {
        case Op::Add: binary([](float a, float b) { return a + b; }); break;
        case Op::Sub: binary([](float a, float b) { return a - b; }); break;
        case Op::Mul: binary([](float a, float b) { return a * b; }); break;
        case Op::Div: binary([](float a, float b) { return a / b; }); break;
        case Op::Atan2: binary([](float a, float b) { return std::atan2(a, b); }); break;
        case Op::Pow: binary([](float a, float b) { return std::pow(a, b); }); break;
        // Floored modulo takes the sign of b: -1 mod 3 is -1 - 3*floor(-1/3) = 2.
        case Op::Mod: binary([](float a, float b) { return a - b * std::floor(a / b); }); break;
        case Op::Min: binary([](float a, float b) { return std::min(a, b); }); break;
        case Op::Max: binary([](float a, float b) { return std::max(a, b); }); break;
        // The destination is the edge: source lanes below it give 0, all others give 1.
        case Op::Step: binary([](float edge, float v) { return v < edge ? 0.0f : 1.0f; }); break;
        case Op::LogicalAnd: binary([](float a, float b) { return (a != 0 && b != 0) ? 1.0f : 0.0f; }); break;
        case Op::LogicalOr: binary([](float a, float b) { return (a != 0 || b != 0) ? 1.0f : 0.0f; }); break;
        case Op::LogicalXor: binary([](float a, float b) { return ((a != 0) != (b != 0)) ? 1.0f : 0.0f; }); break;
        case Op::Rcp: unary([](float a) { return 1.0f / a; }); break;
        case Op::Sin: unary([](float a) { return std::sin(a); }); break;
        case Op::Cos: unary([](float a) { return std::cos(a); }); break;
        case Op::Tan: unary([](float a) { return std::tan(a); }); break;
        case Op::Asin: unary([](float a) { return std::asin(a); }); break;
        case Op::Acos: unary([](float a) { return std::acos(a); }); break;
        case Op::Atan: unary([](float a) { return std::atan(a); }); break;
        case Op::Exp: unary([](float a) { return std::exp(a); }); break;
        case Op::Exp2: unary([](float a) { return std::exp2(a); }); break;
        case Op::Log: unary([](float a) { return std::log(a); }); break;
        case Op::Log2: unary([](float a) { return std::log2(a); }); break;
        case Op::Sqrt: unary([](float a) { return std::sqrt(a); }); break;
        case Op::RSqrt: unary([](float a) { return 1.0f / std::sqrt(a); }); break;
        case Op::Abs: unary([](float a) { return std::fabs(a); }); break;
        case Op::Sign: unary([](float a) { return a > 0 ? 1.0f : a < 0 ? -1.0f : 0.0f; }); break;
        case Op::Floor: unary([](float a) { return std::floor(a); }); break;
        case Op::Ceil: unary([](float a) { return std::ceil(a); }); break;
        case Op::Fract: unary([](float a) { return a - std::floor(a); }); break;
        // These conversions need no arithmetic: readReg already yields floats, and writeComp
        // converts to the destination's kind.
        case Op::Mov: case Op::IntToFloat: case Op::BoolToFloat: case Op::BoolToInt: unary([](float a) { return a; }); break;
        // Truncation is toward zero, so -1.7 becomes -1 before writeComp stores it.
        case Op::FloatToInt: unary([](float a) { return std::trunc(a); }); break;
        case Op::LogicalNot: unary([](float a) { return a == 0 ? 1.0f : 0.0f; }); break;
        case Op::FloatToBool: case Op::IntToBool: unary([](float a) { return a != 0 ? 1.0f : 0.0f; }); break;
        case Op::Normalize: {
            float len = 0;
            for (std::size_t k = 0; k < n; ++k) len += s[k] * s[k];
            len = std::sqrt(len);
            for (std::size_t k = 0; k < n; ++k) res[k] = s[k] / len;
            break;
        }
        case Op::Length: {
            float len = 0;
            for (std::size_t k = 0; k < n; ++k) len += s[k] * s[k];
            res[0] = std::sqrt(len);
            break;
        }
        // The destination lanes act as the first vector, and the result goes only to the first
        // masked component.
        case Op::Distance: case Op::DotProduct: {
            // The destination's components are the first operand; the result lands in the first.
            float sum = 0;
            for (std::size_t k = 0; k < n; ++k) {
                sum += ins.op == Op::DotProduct ? d[k] * s[k] : (d[k] - s[k]) * (d[k] - s[k]);
            }
            res[0] = ins.op == Op::DotProduct ? sum : std::sqrt(sum);
            // The result goes to component 0 if the mask is empty; continue skips the write of
            // every component below.
            writeComp(ins.dst, comps.empty() ? 0 : comps[0], res[0]);
            continue;
        }
        case Op::CrossProduct:
            // The cross product of the first three lanes is dst x src, with lane w set to 0.
            res = {d[1] * s[2] - d[2] * s[1], d[2] * s[0] - d[0] * s[2], d[0] * s[1] - d[1] * s[0], 0};
            break;
        case Op::Any: case Op::All: {
            bool any = false, all = true;
            for (std::size_t k = 0; k < n; ++k) {
                any = any || s[k] != 0;
                all = all && s[k] != 0;
            }
            // Any and All reduce the first n lanes to a single 0 or 1 in lane 0.
            res[0] = (ins.op == Op::Any ? any : all) ? 1.0f : 0.0f;
            break;
        }
        case Op::Equal: case Op::NotEqual: case Op::LessThan: case Op::LessThanEqual:
            // Comparisons leave their answer in the first int register.
            for (std::size_t k = 0; k < n; ++k) {
                const bool c = ins.op == Op::Equal ? d[k] == s[k] : ins.op == Op::NotEqual ? d[k] != s[k]
                             : ins.op == Op::LessThan ? d[k] < s[k] : d[k] <= s[k];
                // The destination register is ignored, and lane k of i0 gets 1 or 0. For example,
                // (1, 2) < (2, 2) gives i0 = (1, 0), and the higher lanes keep their old values.
                r.i[0][k] = c ? 1 : 0;
            }
            toI0 = true;
            break;
        case Op::VectorEqual: case Op::VectorNotEqual: {
            bool same = true;
            for (std::size_t k = 0; k < n; ++k) same = same && d[k] == s[k];
            // One answer for all n lanes goes into i0.x; VectorNotEqual gives 1 when any lane
            // differs.
            r.i[0][0] = (ins.op == Op::VectorEqual) == same ? 1 : 0;
            toI0 = true;
            break;
        }
        default:
            throw KernelError("opcode " + std::to_string(static_cast<int>(ins.op)) + " cannot run here");
        }
        // Comparisons have already written i0, so they skip the destination write.
        if (toI0) continue;
        // Only the masked components change, with result lane k going to the k-th of them.
        for (std::size_t k = 0; k < comps.size(); ++k) writeComp(ins.dst, comps[k], res[k]);
    }
}

}  // namespace lumigrab::player::pixelbender
