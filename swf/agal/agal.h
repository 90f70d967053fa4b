// AGAL shader byte code read into plain values: what Context3D programs are uploaded as.
// Reading only; player/stage3d/ runs the programs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumigrab::swf::agal {

enum class ShaderType : std::uint8_t { Vertex = 0, Fragment = 1 };

enum class Opcode : std::uint8_t {
    Mov = 0x00, Add = 0x01, Sub = 0x02, Mul = 0x03, Div = 0x04, Rcp = 0x05, Min = 0x06,
    Max = 0x07, Frc = 0x08, Sqt = 0x09, Rsq = 0x0a, Pow = 0x0b, Log = 0x0c, Exp = 0x0d,
    Nrm = 0x0e, Sin = 0x0f, Cos = 0x10, Crs = 0x11, Dp3 = 0x12, Dp4 = 0x13, Abs = 0x14,
    Neg = 0x15, Sat = 0x16, M33 = 0x17, M44 = 0x18, M34 = 0x19, Ddx = 0x1a, Ddy = 0x1b,
    Ife = 0x1c, Ine = 0x1d, Ifg = 0x1e, Ifl = 0x1f, Els = 0x20, Eif = 0x21,
    Kil = 0x27, Tex = 0x28, Sge = 0x29, Slt = 0x2a, Sgn = 0x2b, Seq = 0x2c, Sne = 0x2d,
};

enum class RegisterType : std::uint8_t {
    Attribute = 0, Constant = 1, Temporary = 2, Output = 3, Varying = 4, Sampler = 5,
    DepthOutput = 6,
};

struct Destination {
    RegisterType type = RegisterType::Temporary;
    std::uint16_t index = 0;
    std::uint8_t mask = 0xf;  // bit 0 = x ... bit 3 = w
};

struct Source {
    RegisterType type = RegisterType::Temporary;
    std::uint16_t index = 0;
    std::uint8_t swizzle = 0xe4;  // two bits per lane, x in the low bits
    // Relative addressing (constants of vertex programs): the register read is
    // index + offset + the value of component `indexSelect` of register indexType[index].
    bool relative = false;
    RegisterType indexType = RegisterType::Attribute;
    std::uint8_t indexSelect = 0;
    std::uint8_t offset = 0;
    int component(int lane) const { return (swizzle >> (lane * 2)) & 3; }
};

enum class TextureDimension : std::uint8_t { Flat = 0, Cube = 1, Volume = 2 };
enum class Wrap : std::uint8_t { Clamp = 0, Repeat = 1, ClampURepeatV = 2, RepeatUClampV = 3 };
enum class MipFilter : std::uint8_t { None = 0, Nearest = 1, Linear = 2 };
enum class Filter : std::uint8_t { Nearest = 0, Linear = 1, Anisotropic = 2 };

struct Sampler {
    std::uint16_t index = 0;
    float lodBias = 0;  // in mip levels
    std::uint8_t format = 0;  // 0 RGBA, 1 DXT1, 2 DXT5, 3 video
    TextureDimension dimension = TextureDimension::Flat;
    std::uint8_t special = 0;  // bit 2: the program's settings stand aside for setSamplerStateAt
    Wrap wrap = Wrap::Clamp;
    MipFilter mip = MipFilter::None;
    Filter filter = Filter::Nearest;
    bool ignoresOwnState() const { return (special & 4) != 0; }
};

struct Instruction {
    Opcode op = Opcode::Mov;
    Destination dest;
    Source a;
    Source b;         // unless `sampled`
    Sampler sampler;  // tex
    bool sampled = false;
};

// How many registers of each kind a program may use; the limits of the version it declares.
struct RegisterLimits {
    int attributes, constants, temporaries, varyings, samplers;
};
RegisterLimits limitsFor(ShaderType type, std::uint32_t version);

struct Program {
    ShaderType type = ShaderType::Vertex;
    std::uint32_t version = 1;
    std::vector<Instruction> code;
};

// Longest program read: more tokens than any profile allows.
inline constexpr std::size_t kMaxInstructions = 4096;

// Reads and checks a whole program. Throws swf::ParseError naming the token and field that is
// out of range, so that a damaged program is refused before it runs.
Program readProgram(std::span<const std::uint8_t> bytes);

// Number of source operands the opcode reads (1 or 2; tex reads a sampler as its second).
int sourceCount(Opcode op);
bool writesDestination(Opcode op);

}  // namespace lumigrab::swf::agal
