/*
 * Reads a Pixel Bender kernel as a stream of one-byte opcodes. Bytes 0xa0 to 0xa5 declare the
 * version, name, metadata, parameters and inputs, and every other byte starts an instruction.
 * readKernel fills one Kernel as it goes: the use lambda grows floatRegisters and intRegisters to
 * one past the highest register touched, and depth tracks If nesting. Parameter metadata attaches
 * to the latest parameter, and a sample must name an input declared earlier in the stream. After
 * the loop the kernel must have a version, balanced ifs and at least one output parameter.
 */
#include "pixelbender.h"

#include "swf/bit_reader.h"
#include "swf/movie.h"

#include <algorithm>
#include <bit>
#include <string>

namespace lumigrab::swf::pixelbender {

namespace {

// Every reader error goes through here, so the message carries the byte offset where reading
// stopped.
[[noreturn]] void fail(const BitReader& in, const std::string& message) {
    throw ParseError("Pixel Bender kernel: " + message + " at byte " + std::to_string(in.position()));
}

// Values inside the kernel are assembled big-endian by hand, so bytes 01 02 03 04 give 0x01020304.
std::uint32_t bigEndian32(BitReader& in) {
    const std::uint32_t a = in.u8(), b = in.u8(), c = in.u8(), d = in.u8();
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// The cast keeps the sign, so bytes ff fe give -2.
std::int16_t bigEndian16(BitReader& in) {
    const std::uint32_t a = in.u8(), b = in.u8();
    return static_cast<std::int16_t>((a << 8) | b);
}

// The top bit picks the int file and the low 15 bits the index: 0x8003 is int register 3, and
// 0x0003 is float register 3.
Register reg(std::uint16_t raw) { return {static_cast<std::uint16_t>(raw & 0x7fff), (raw & 0x8000) != 0}; }

// Raw values 1 to 16 are exactly the enumerators of Type; anything else, 0 included, is refused.
Type type(BitReader& in, std::uint8_t raw) {
    if (raw < 1 || raw > 16) fail(in, "unknown type " + std::to_string(raw));
    return static_cast<Type>(raw);
}

// A string is one null-terminated text. Every other type is valueCount(t) numbers, all stored as
// double: ints and bools are 16-bit signed values, and floats are 32-bit IEEE bits. A Float3x3
// thus reads nine 4-byte values, 36 bytes.
MetaValue value(BitReader& in, Type t) {
    MetaValue v;
    v.type = t;
    if (t == Type::String) {
        v.text = in.string();
        return v;
    }
    const int n = valueCount(t);
    for (int i = 0; i < n; ++i) {
        if (isIntType(t) || t >= Type::Bool) {
            v.numbers.push_back(bigEndian16(in));
        } else {
            v.numbers.push_back(std::bit_cast<float>(bigEndian32(in)));
        }
    }
    return v;
}

// Opcodes 0x00 to 0x3f are the Op enumerators; the declaration bytes are handled before this is
// asked.
bool known(std::uint8_t op) { return op <= 0x3f; }

}  // namespace

// Mask bit 8 is x and bit 1 is w, so a mask of 0xa (8 + 2) gives {0, 2}.
std::vector<int> Instruction::dstComponents() const {
    std::vector<int> out;
    for (int c = 0; c < 4; ++c) {
        if ((dstMask >> (3 - c)) & 1) out.push_back(c);
    }
    return out;
}

// A Float2x2 holds four values, like a Float4; the final return is reached only for values outside
// the enum.
int valueCount(Type t) {
    switch (t) {
    case Type::Float: case Type::Int: case Type::Bool: return 1;
    case Type::Float2: case Type::Int2: case Type::Bool2: return 2;
    case Type::Float3: case Type::Int3: case Type::Bool3: return 3;
    case Type::Float4: case Type::Int4: case Type::Bool4: case Type::Float2x2: return 4;
    case Type::Float3x3: return 9;
    case Type::Float4x4: return 16;
    case Type::String: return 0;
    }
    return 0;
}

// Both ranges rely on the enumerators' declared order.
bool isIntType(Type t) { return t >= Type::Int && t <= Type::Int4; }
bool isMatrixType(Type t) { return t >= Type::Float2x2 && t <= Type::Float4x4; }

// Returns the first entry with the key when keys repeat, and null when none match.
const Metadata* Parameter::find(std::string_view key) const {
    for (const auto& m : metadata) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

Kernel readKernel(std::span<const std::uint8_t> bytes) {
    BitReader in(bytes, "Pixel Bender kernel");
    Kernel k;
    bool sawVersion = false;
    int depth = 0;
    // Records that registers r.index through r.index + extra are used, where extra covers the
    // further rows of a matrix: a Float4x4 at register 5 takes 5..8 and raises the count to 9. A
    // range ending past kMaxRegisters fails before the count grows.
    const auto use = [&](Register r, int extra) {
        const int last = r.index + extra + 1;
        if (last > kMaxRegisters) fail(in, "register " + std::to_string(r.index) + " past the limit");
        int& count = r.isInt ? k.intRegisters : k.floatRegisters;
        count = std::max(count, last);
    };
    while (!in.atEnd()) {
        const std::uint8_t op = in.u8();
        switch (op) {
        // The version must be 1 and must come before any instruction; other declarations may come
        // before it.
        case 0xa5:
            k.version = in.u32();
            if (k.version != 1) fail(in, "version " + std::to_string(k.version));
            sawVersion = true;
            continue;
        // The name is length-prefixed rather than null-terminated.
        case 0xa4: {
            const auto n = in.u16();
            const auto s = in.bytes(n);
            k.name.assign(s.begin(), s.end());
            continue;
        }
        // 0xa0 is kernel metadata; 0xa2 is metadata of the parameter declared last.
        case 0xa0: case 0xa2: {
            Metadata m;
            const Type t = type(in, in.u8());
            m.key = in.string();
            m.value = value(in, t);
            if (op == 0xa0) {
                k.metadata.push_back(std::move(m));
            } else {
                if (k.parameters.empty()) fail(in, "parameter metadata before any parameter");
                k.parameters.back().metadata.push_back(std::move(m));
            }
            continue;
        }
        // Qualifier 1 is an input parameter and 2 an output.
        case 0xa1: {
            Parameter p;
            const std::uint8_t qualifier = in.u8();
            if (qualifier != 1 && qualifier != 2) fail(in, "parameter qualifier " + std::to_string(qualifier));
            p.output = qualifier == 2;
            p.type = type(in, in.u8());
            if (p.type == Type::String) fail(in, "a string parameter");
            p.reg = reg(in.u16());
            p.mask = in.u8();
            p.name = in.string();
            if (p.name.empty()) fail(in, "a parameter without a name");
            // Int types must sit in int registers and float types in float ones; bool types skip
            // the check and may use either file.
            if (isIntType(p.type) != p.reg.isInt && p.type < Type::Bool) fail(in, "parameter " + p.name + " in a register of another type");
            // Only 3x3 and 4x4 span further registers; a Float2x2 fits its four values in one
            // register.
            use(p.reg, p.type == Type::Float3x3 ? 2 : p.type == Type::Float4x4 ? 3 : 0);
            k.parameters.push_back(std::move(p));
            continue;
        }
        case 0xa3: {
            Input t;
            t.index = in.u8();
            t.channels = in.u8();
            if (t.channels < 1 || t.channels > 4) fail(in, "an input of " + std::to_string(t.channels) + " channels");
            t.name = in.string();
            // Input indices are unique, so the sample check below can match on the index alone.
            for (const auto& other : k.inputs) {
                if (other.index == t.index) fail(in, "input " + std::to_string(t.index) + " declared twice");
            }
            k.inputs.push_back(std::move(t));
            continue;
        }
        default:
            break;
        }
        // From here the byte is an instruction; the limit is checked before appending, so at most
        // kMaxInstructions are kept.
        if (!known(op)) fail(in, "unknown opcode " + std::to_string(op));
        if (!sawVersion) fail(in, "code before the version");
        if (k.code.size() >= kMaxInstructions) fail(in, "more than " + std::to_string(kMaxInstructions) + " instructions");
        Instruction ins;
        ins.op = static_cast<Op>(op);
        ins.dst = reg(in.u16());
        const std::uint8_t mask = in.u8();
        // The high nibble is the write mask; for ops other than LoadConstant the low nibble holds
        // the size and matrix bits.
        ins.dstMask = mask >> 4;
        // LoadConstant has no source: four value bytes follow the mask, read as int or float bits
        // according to the destination's file.
        if (ins.op == Op::LoadConstant) {
            const std::uint32_t raw = bigEndian32(in);
            if (ins.dst.isInt) ins.intValue = static_cast<std::int32_t>(raw);
            else ins.floatValue = std::bit_cast<float>(raw);
            if (ins.dstMask == 0) fail(in, "a constant written nowhere");
            use(ins.dst, 0);
            k.code.push_back(ins);
            continue;
        }
        // The low two bits give 1 to 4 components. Bits 2 and 3 give the matrix: 0 for none, and 1
        // to 3 for 2x2 to 4x4. Mask 0xf1 gives dstMask 0xf, size 2 and no matrix.
        ins.size = static_cast<std::uint8_t>((mask & 3) + 1);
        const int matrix = (mask >> 2) & 3;
        ins.matrix = static_cast<std::uint8_t>(matrix == 0 ? 0 : matrix + 1);
        ins.src = reg(in.u16());
        ins.swizzle = in.u8();
        // The closing byte is the texture for samples and must be zero for ordinary ops.
        const std::uint8_t last = in.u8();
        switch (ins.op) {
        case Op::SampleNearest: case Op::SampleLinear: {
            ins.texture = last;
            const bool declared = std::any_of(k.inputs.begin(), k.inputs.end(), [&](const Input& t) { return t.index == last; });
            if (!declared) fail(in, "a sample of undeclared input " + std::to_string(last));
            if (ins.dst.isInt || ins.src.isInt) fail(in, "a sample into or from an int register");
            if (ins.dstMask == 0) fail(in, "a sample written nowhere");
            use(ins.dst, 0);
            use(ins.src, 0);
            break;
        }
        // If reads its condition from src and writes nothing, so its mask goes unchecked.
        case Op::If:
            ++depth;
            use(ins.src, 0);
            break;
        case Op::Else:
            if (depth == 0) fail(in, "else without if");
            break;
        case Op::EndIf:
            if (depth == 0) fail(in, "endif without if");
            --depth;
            break;
        // Select carries two more operands, each a register, a swizzle and an ignored byte.
        case Op::Select:
            ins.src2 = reg(in.u16());
            ins.swizzle2 = in.u8();
            (void)in.u8();
            ins.src3 = reg(in.u16());
            ins.swizzle3 = in.u8();
            (void)in.u8();
            if (ins.dstMask == 0) fail(in, "a select written nowhere");
            use(ins.dst, 0);
            use(ins.src, 0);
            use(ins.src2, 0);
            use(ins.src3, 0);
            break;
        // Nop skips every check and touches no register count.
        case Op::Nop:
            break;
        default:
            if (last != 0) fail(in, "a nonzero byte closing an instruction");
            // A matrix op with mask 0 writes the whole matrix, so only a zero mask without a
            // matrix is refused.
            if (ins.dstMask == 0 && ins.matrix == 0) fail(in, "an instruction writing nowhere");
            // A matrix op claims matrix registers from both dst and src: a 4x4 means extra 3.
            use(ins.dst, ins.matrix == 0 ? 0 : ins.matrix - 1);
            use(ins.src, ins.matrix == 0 ? 0 : ins.matrix - 1);
            break;
        }
        k.code.push_back(ins);
    }
    // These messages carry no byte offset.
    if (!sawVersion) throw ParseError("Pixel Bender kernel: no version");
    if (depth != 0) throw ParseError("Pixel Bender kernel: an if without its endif");
    if (std::none_of(k.parameters.begin(), k.parameters.end(), [](const Parameter& p) { return p.output; })) {
        throw ParseError("Pixel Bender kernel: no output parameter");
    }
    return k;
}

}  // namespace lumigrab::swf::pixelbender
