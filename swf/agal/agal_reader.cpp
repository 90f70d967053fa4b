/*
 * Parses a compiled AGAL shader program into a Program of decoded Instructions and throws
 * ParseError on anything malformed. readProgram checks the 7-byte header, requires the rest to be
 * whole 24-byte tokens, and picks register limits by shader type and version. It then hands each
 * token, in order, to one TokenReader that shares its BitReader. TokenReader decodes and validates
 * the opcode, the destination and both 8-byte source fields. readProgram also counts open ifs
 * across all tokens so that conditional blocks must nest.
 */
#include "agal.h"

#include "swf/bit_reader.h"
#include "swf/movie.h"

#include <string>

namespace lumigrab::swf::agal {

namespace {

// Accepts raw opcodes 0 to 0x21 and 0x27 to 0x2d. Anything between or above them, such as 0x23, is
// refused before the cast to Opcode.
bool knownOpcode(std::uint32_t op) {
    return op <= 0x21 || (op >= 0x27 && op <= 0x2d);
}

// Relies on the Opcode enumerators from Ife through Eif being contiguous.
bool isConditional(Opcode op) {
    return op >= Opcode::Ife && op <= Opcode::Eif;
}

// Output and DepthOutput allow index 0 only. A value outside the enumerators falls through to 0,
// so checkIndex then refuses every index.
int limitOf(RegisterType type, const RegisterLimits& limits) {
    switch (type) {
    case RegisterType::Attribute: return limits.attributes;
    case RegisterType::Constant: return limits.constants;
    case RegisterType::Temporary: return limits.temporaries;
    case RegisterType::Varying: return limits.varyings;
    case RegisterType::Sampler: return limits.samplers;
    case RegisterType::Output:
    case RegisterType::DepthOutput: return 1;
    }
    return 0;
}

// Decodes one token per call from the shared reader. token_ is kept only so that fail can name the
// token.
class TokenReader {
public:
    TokenReader(BitReader& in, ShaderType shader, const RegisterLimits& limits)
        : in_(in), shader_(shader), limits_(limits) {}

    // Consumes exactly 24 bytes whatever the opcode: both source fields are read before deciding
    // how many are used, so the next call starts on the next token. Mask errors are reported
    // first, then source errors, then the destination's type and index.
    Instruction read(std::size_t token) {
        token_ = token;
        const std::uint32_t rawOp = in_.u32();
        if (!knownOpcode(rawOp)) fail("unknown opcode " + std::to_string(rawOp));
        Instruction ins;
        ins.op = static_cast<Opcode>(rawOp);
        ins.dest = destination();
        const auto srcA = in_.bytes(8);
        const auto srcB = in_.bytes(8);
        // Else and endif take no operands. The other conditionals fall to sourceCount, which gives
        // them two.
        const int sources = isConditional(ins.op) && (ins.op == Opcode::Els || ins.op == Opcode::Eif)
                                ? 0
                                : sourceCount(ins.op);
        if (sources >= 1) ins.a = source(srcA, "first source");
        // For tex the second field holds sampler settings rather than a register read, so sampler
        // decodes it instead of source.
        if (ins.op == Opcode::Tex) {
            if (shader_ != ShaderType::Fragment) fail("tex in a vertex program");
            ins.sampled = true;
            ins.sampler = sampler(srcB);
        } else if (sources >= 2) {
            ins.b = source(srcB, "second source");
        }
        if (writesDestination(ins.op)) checkDestination(ins.dest);
        if ((ins.op == Opcode::Ddx || ins.op == Opcode::Ddy) && shader_ != ShaderType::Fragment) {
            fail("ddx/ddy in a vertex program");
        }
        if (ins.op == Opcode::Kil && shader_ != ShaderType::Fragment) fail("kil in a vertex program");
        return ins;
    }

private:
    [[noreturn]] void fail(const std::string& message) const {
        throw ParseError("AGAL program: token " + std::to_string(token_) + ": " + message);
    }

    RegisterType registerType(std::uint8_t raw, const char* what) const {
        if (raw > 6) fail(std::string(what) + ": unknown register type " + std::to_string(raw));
        return static_cast<RegisterType>(raw);
    }

    // Reads the 4 destination bytes: a little-endian 16-bit index, a four-bit write mask with one
    // bit per component (0b0101 writes x and z), then the raw register type.
    Destination destination() {
        Destination d;
        d.index = in_.u16();
        const std::uint8_t mask = in_.u8();
        if (mask > 0xf) fail("destination: write mask " + std::to_string(mask));
        d.mask = mask;
        // Checked by checkDestination: instructions that write nothing leave it zero or junk.
        d.type = static_cast<RegisterType>(in_.u8());
        return d;
    }

    // Temporaries and outputs are writable in both program types. Vertex programs may also write
    // varyings, and fragment programs may also write depth output. A zero mask is refused.
    void checkDestination(const Destination& d) const {
        const auto raw = static_cast<std::uint8_t>(d.type);
        if (raw > 6) fail("destination: unknown register type " + std::to_string(raw));
        bool allowed = d.type == RegisterType::Temporary || d.type == RegisterType::Output;
        if (shader_ == ShaderType::Vertex) allowed = allowed || d.type == RegisterType::Varying;
        if (shader_ == ShaderType::Fragment) allowed = allowed || d.type == RegisterType::DepthOutput;
        if (!allowed) fail("destination: a program cannot write register type " + std::to_string(raw));
        if (d.mask == 0) fail("destination: empty write mask");
        checkIndex(d.type, d.index, "destination");
    }

    void checkIndex(RegisterType type, std::uint32_t index, const char* what) const {
        const int limit = limitOf(type, limits_);
        if (index >= static_cast<std::uint32_t>(limit)) {
            fail(std::string(what) + ": register " + std::to_string(index) + " of type " +
                 std::to_string(static_cast<int>(type)) + " past the limit of " + std::to_string(limit));
        }
    }

    // Decodes an 8-byte source field. The index is little-endian in bytes 0–1, the offset is byte
    // 2 and the swizzle byte 3. The register type is the low nibble of byte 4, and the relative
    // flag is the top bit of byte 7.
    Source source(std::span<const std::uint8_t> b, const char* what) const {
        Source s;
        s.index = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        s.offset = b[2];
        s.swizzle = b[3];
        s.type = registerType(b[4] & 0xf, what);
        s.relative = (b[7] & 0x80) != 0;
        if (s.type == RegisterType::Sampler || s.type == RegisterType::Output ||
            s.type == RegisterType::DepthOutput) {
            fail(std::string(what) + ": register type " + std::to_string(b[4] & 0xf) + " cannot be read");
        }
        if (s.type == RegisterType::Attribute && shader_ != ShaderType::Vertex) {
            fail(std::string(what) + ": attributes are read by vertex programs only");
        }
        // In relative form, byte 5 names the index register's type and byte 6 which of its
        // components is used. For vc[vt2.y+7] the index is 2, the component 1 and the offset 7.
        if (s.relative) {
            if (shader_ != ShaderType::Vertex || s.type != RegisterType::Constant) {
                fail(std::string(what) + ": relative addressing reads vertex constants only");
            }
            s.indexType = registerType(b[5] & 0xf, what);
            if (s.indexType != RegisterType::Attribute && s.indexType != RegisterType::Constant &&
                s.indexType != RegisterType::Temporary) {
                fail(std::string(what) + ": index register of type " + std::to_string(b[5] & 0xf));
            }
            s.indexSelect = b[6] & 3;
            // The register holding the index is the one the low bits name.
            checkIndex(s.indexType, s.index, what);
        } else {
            checkIndex(s.type, s.index, what);
        }
        return s;
    }

    // Decodes tex's second field: the index is in bytes 0–1 and the LOD bias in byte 2. Bytes 5 to
    // 7 hold nibble pairs for format, dimension, special flags, wrap, mip filter and filter, each
    // range-checked before its cast.
    Sampler sampler(std::span<const std::uint8_t> b) const {
        Sampler s;
        s.index = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
        // Reads byte 2 as signed eighths: 0xf8 is -8, which gives a bias of -1.0.
        s.lodBias = static_cast<float>(static_cast<std::int8_t>(b[2])) / 8.0f;
        if ((b[4] & 0xf) != static_cast<int>(RegisterType::Sampler)) {
            fail("sampler: register type " + std::to_string(b[4] & 0xf) + " is not a sampler");
        }
        checkIndex(RegisterType::Sampler, s.index, "sampler");
        s.format = b[5] & 0xf;
        if (s.format > 3) fail("sampler: texture format " + std::to_string(s.format));
        const int dim = b[5] >> 4;
        if (dim > 2) fail("sampler: dimension " + std::to_string(dim));
        s.dimension = static_cast<TextureDimension>(dim);
        s.special = b[6] & 0xf;
        const int wrap = b[6] >> 4;
        if (wrap > 3) fail("sampler: wrap mode " + std::to_string(wrap));
        s.wrap = static_cast<Wrap>(wrap);
        const int mip = b[7] & 0xf;
        if (mip > 2) fail("sampler: mip filter " + std::to_string(mip));
        s.mip = static_cast<MipFilter>(mip);
        const int filter = b[7] >> 4;
        if (filter > 5) fail("sampler: filter " + std::to_string(filter));
        // The anisotropic filters sample as linear ones here.
        s.filter = filter == 0 ? Filter::Nearest : filter == 1 ? Filter::Linear : Filter::Anisotropic;
        return s;
    }

    BitReader& in_;
    ShaderType shader_;
    RegisterLimits limits_;
    std::size_t token_ = 0;
};

}  // namespace

int sourceCount(Opcode op) {
    switch (op) {
    case Opcode::Mov: case Opcode::Rcp: case Opcode::Frc: case Opcode::Sqt: case Opcode::Rsq:
    case Opcode::Log: case Opcode::Exp: case Opcode::Nrm: case Opcode::Sin: case Opcode::Cos:
    case Opcode::Abs: case Opcode::Neg: case Opcode::Sat: case Opcode::Kil: case Opcode::Ddx:
    case Opcode::Ddy: case Opcode::Sgn:
        return 1;
    case Opcode::Els: case Opcode::Eif:
        return 0;
    default:
        return 2;
    }
}

bool writesDestination(Opcode op) {
    return op != Opcode::Kil && !isConditional(op);
}

// Versions 2 and 3 take the wider limits. A vertex program may read constants 0–127 at version 1
// but 0–249 from version 2.
RegisterLimits limitsFor(ShaderType type, std::uint32_t version) {
    const bool extended = version >= 2;
    if (type == ShaderType::Vertex) {
        return {extended ? 16 : 8, extended ? 250 : 128, extended ? 26 : 8, extended ? 10 : 8, 0};
    }
    return {0, extended ? 64 : 28, extended ? 26 : 8, extended ? 10 : 8, extended ? 16 : 8};
}

Program readProgram(std::span<const std::uint8_t> bytes) {
    BitReader in(bytes, "AGAL program");
    // The header is 7 bytes: magic byte, 4-byte version, type tag and shader type byte.
    if (in.remaining() < 7) throw ParseError("AGAL program: shorter than its 7-byte header");
    if (in.u8() != 0xa0) throw ParseError("AGAL program: no 0xa0 magic byte");
    Program p;
    p.version = in.u32();
    if (p.version < 1 || p.version > 3) {
        throw ParseError("AGAL program: version " + std::to_string(p.version));
    }
    if (in.u8() != 0xa1) throw ParseError("AGAL program: no 0xa1 shader type tag");
    const std::uint8_t type = in.u8();
    if (type > 1) throw ParseError("AGAL program: shader type " + std::to_string(type));
    p.type = static_cast<ShaderType>(type);
    // For example, 48 bytes of tokens make 2 instructions, while 47 bytes are refused.
    if (in.remaining() % 24 != 0) {
        throw ParseError("AGAL program: " + std::to_string(in.remaining()) +
                         " bytes of tokens is not a whole number of 24-byte tokens");
    }
    const std::size_t count = in.remaining() / 24;
    if (count == 0) throw ParseError("AGAL program: no instructions");
    if (count > kMaxInstructions) {
        throw ParseError("AGAL program: " + std::to_string(count) + " instructions, more than " +
                         std::to_string(kMaxInstructions));
    }
    TokenReader tokens(in, p.type, limitsFor(p.type, p.version));
    p.code.reserve(count);
    // Counts ifs open at the current token. Else needs an open if but leaves the count alone, and
    // endif closes one. For ife, els, eif the count goes 1, 1, 0, while an eif as the first token
    // is refused.
    int depth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Instruction ins = tokens.read(i);
        if (ins.op >= Opcode::Ife && ins.op <= Opcode::Ifl) ++depth;
        if ((ins.op == Opcode::Els || ins.op == Opcode::Eif) && depth == 0) {
            throw ParseError("AGAL program: token " + std::to_string(i) + ": else or endif without if");
        }
        if (ins.op == Opcode::Eif) --depth;
        p.code.push_back(ins);
    }
    if (depth != 0) throw ParseError("AGAL program: an if without its endif");
    return p;
}

}  // namespace lumigrab::swf::agal
