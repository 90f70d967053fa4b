// Pixel Bender kernels, the byte code a Shader is made from, read into plain values: the
// kernel's name and metadata, its parameters and input images, and its instructions.
// Reading only; player/pixelbender/ runs the kernels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumigrab::swf::pixelbender {

enum class Op : std::uint8_t {
    Nop = 0x00, Add = 0x01, Sub = 0x02, Mul = 0x03, Rcp = 0x04, Div = 0x05, Atan2 = 0x06, Pow = 0x07,
    Mod = 0x08, Min = 0x09, Max = 0x0a, Step = 0x0b, Sin = 0x0c, Cos = 0x0d, Tan = 0x0e, Asin = 0x0f,
    Acos = 0x10, Atan = 0x11, Exp = 0x12, Exp2 = 0x13, Log = 0x14, Log2 = 0x15, Sqrt = 0x16,
    RSqrt = 0x17, Abs = 0x18, Sign = 0x19, Floor = 0x1a, Ceil = 0x1b, Fract = 0x1c, Mov = 0x1d,
    FloatToInt = 0x1e, IntToFloat = 0x1f, MatrixMatrixMult = 0x20, VectorMatrixMult = 0x21,
    MatrixVectorMult = 0x22, Normalize = 0x23, Length = 0x24, Distance = 0x25, DotProduct = 0x26,
    CrossProduct = 0x27, Equal = 0x28, NotEqual = 0x29, LessThan = 0x2a, LessThanEqual = 0x2b,
    LogicalNot = 0x2c, LogicalAnd = 0x2d, LogicalOr = 0x2e, LogicalXor = 0x2f, SampleNearest = 0x30,
    SampleLinear = 0x31, LoadConstant = 0x32, Select = 0x33, If = 0x34, Else = 0x35, EndIf = 0x36,
    FloatToBool = 0x37, BoolToFloat = 0x38, IntToBool = 0x39, BoolToInt = 0x3a, VectorEqual = 0x3b,
    VectorNotEqual = 0x3c, Any = 0x3d, All = 0x3e, SmoothStep = 0x3f,
};

// A register of the float file or, with the top bit set in the byte code, of the int file.
struct Register {
    std::uint16_t index = 0;
    bool isInt = false;
    friend bool operator==(const Register&, const Register&) = default;
};

struct Instruction {
    Op op = Op::Nop;
    Register dst;
    std::uint8_t dstMask = 0;  // 8 = x, 4 = y, 2 = z, 1 = w; 0 with a matrix: all of it
    std::uint8_t size = 1;     // components read from the source, 1 to 4
    std::uint8_t matrix = 0;   // 0, or 2, 3, 4 for a square matrix starting at the register
    Register src;
    std::uint8_t swizzle = 0;  // two bits a component, the first in the top bits
    std::uint8_t texture = 0;  // SampleNearest, SampleLinear
    // Select: dst = src (a condition) ? src2 : src3, each with its swizzle.
    Register src2, src3;
    std::uint8_t swizzle2 = 0, swizzle3 = 0;
    float floatValue = 0;      // LoadConstant into a float register
    std::int32_t intValue = 0; // LoadConstant into an int register
    int component(int i) const { return (swizzle >> (6 - 2 * i)) & 3; }
    // The destination components written, in order.
    std::vector<int> dstComponents() const;
};

enum class Type : std::uint8_t {
    Float = 1, Float2, Float3, Float4, Float2x2, Float3x3, Float4x4, Int, Int2, Int3, Int4,
    String, Bool, Bool2, Bool3, Bool4,
};
// How many values a type holds (a string none).
int valueCount(Type t);
bool isIntType(Type t);
bool isMatrixType(Type t);

struct MetaValue {
    Type type = Type::Float;
    std::vector<double> numbers;
    std::string text;
};

struct Metadata {
    std::string key;
    MetaValue value;
};

struct Parameter {
    bool output = false;
    Type type = Type::Float;
    Register reg;
    std::uint8_t mask = 0;
    std::string name;
    std::vector<Metadata> metadata;
    const Metadata* find(std::string_view key) const;
};

struct Input {
    std::uint8_t index = 0;
    std::uint8_t channels = 4;
    std::string name;
};

struct Kernel {
    std::uint32_t version = 1;
    std::string name;
    std::vector<Metadata> metadata;
    std::vector<Parameter> parameters;
    std::vector<Input> inputs;
    std::vector<Instruction> code;
    int floatRegisters = 0;  // one past the highest used
    int intRegisters = 0;
};

// Ceilings that keep a hostile kernel cheap: more than any real kernel needs.
inline constexpr std::size_t kMaxInstructions = 65536;
inline constexpr int kMaxRegisters = 4096;

// Reads and checks a whole kernel. Throws swf::ParseError saying what is malformed and where.
Kernel readKernel(std::span<const std::uint8_t> bytes);

}  // namespace lumigrab::swf::pixelbender
