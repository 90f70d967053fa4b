/*
 * Turns AGAL assembly text into byte code: a header with marker bytes, the version and the shader
 * type, then one 24-byte record per non-empty line. Each line splits into an opcode name, looked
 * up in kOpcodes, and comma-separated operands. reg parses each register, and mask, swizzle,
 * source and sampler encode the destination, source and sampler fields. Every helper appends to
 * the same output vector, so fields come out in call order. Any name, register or flag the helpers
 * reject goes through bad, which throws std::invalid_argument.
 */
#include "agal_assembler.h"

#include <array>
#include <cctype>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumigrab::testing {

namespace {

// Mnemonics and their opcode values. The codes skip 0x22–0x26. assembleAgal scans the whole table
// for each line, so an unknown name is caught by its sentinel rather than by a failed lookup.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 41> kOpcodes{{
    {"mov", 0x00}, {"add", 0x01}, {"sub", 0x02}, {"mul", 0x03}, {"div", 0x04}, {"rcp", 0x05},
    {"min", 0x06}, {"max", 0x07}, {"frc", 0x08}, {"sqt", 0x09}, {"rsq", 0x0a}, {"pow", 0x0b},
    {"log", 0x0c}, {"exp", 0x0d}, {"nrm", 0x0e}, {"sin", 0x0f}, {"cos", 0x10}, {"crs", 0x11},
    {"dp3", 0x12}, {"dp4", 0x13}, {"abs", 0x14}, {"neg", 0x15}, {"sat", 0x16}, {"m33", 0x17},
    {"m44", 0x18}, {"m34", 0x19}, {"ddx", 0x1a}, {"ddy", 0x1b}, {"ife", 0x1c}, {"ine", 0x1d},
    {"ifg", 0x1e}, {"ifl", 0x1f}, {"els", 0x20}, {"eif", 0x21}, {"kil", 0x27}, {"tex", 0x28},
    {"sge", 0x29}, {"slt", 0x2a}, {"sgn", 0x2b}, {"seq", 0x2c}, {"sne", 0x2d}
}};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Marked noreturn so callers such as lane may end a path with it and need no return value
// afterwards.
[[noreturn]] void bad(std::string_view what) {
    throw std::invalid_argument("AGAL text: " + std::string(what));
}

// type is the register-type byte written into fields, index is the register number, and components
// is the text after the first dot, or empty when there is none.
struct Reg {
    std::uint8_t type = 0;
    std::uint16_t index = 0;
    std::string_view components;
};

// The leading letters pick the type, and the remaining characters up to the dot are the index. For
// example, "ft3.xy" gives type 2, index 3 and components "xy".
Reg reg(std::string_view text, AgalShader shader) {
    text = trim(text);
    const auto dot = text.find('.');
    Reg r;
    if (dot != std::string_view::npos) r.components = text.substr(dot + 1);
    const std::string_view name = text.substr(0, dot);
    std::size_t letters = 0;
    while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) ++letters;
    const std::string_view kind = name.substr(0, letters);
    const bool vertex = shader == AgalShader::Vertex;
    if (kind == "va") r.type = 0;
    else if (kind == "vc" || kind == "fc") r.type = 1;
    else if (kind == "vt" || kind == "ft") r.type = 2;
    else if (kind == "op" || kind == "oc") r.type = 3;
    else if (kind == "v") r.type = 4;
    else if (kind == "fs") r.type = 5;
    else if (kind == "fd") r.type = 6;
    else bad(text);
    // Rejects vc or vt in a fragment shader and fc or ft in a vertex shader. Tracing both sides
    // shows that every other kind passes in either shader.
    if ((kind == "vc" || kind == "vt") != vertex && (kind == "fc" || kind == "ft") == vertex) bad(text);
    const std::string_view digits = name.substr(letters);
    // Registers written without a number, such as "op" or "oc", get index 0.
    r.index = digits.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(std::string(digits)));
    return r;
}

// Maps a component letter to lanes 0–3, accepting both xyzw and rgba.
int lane(char c) {
    switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: bad(std::string(1, c));
    }
}

// Two bits per lane, lowest lane first. An empty suffix gives 0xe4, the identity xyzw. A short
// suffix repeats its last letter, so "xy" reads as x,y,y,y, which gives 0 | 1<<2 | 1<<4 | 1<<6 =
// 0x54.
std::uint8_t swizzle(std::string_view c) {
    if (c.empty()) return 0xe4;
    std::uint8_t s = 0;
    for (int i = 0; i < 4; ++i) {
        const char ch = c[std::min<std::size_t>(i, c.size() - 1)];
        s |= static_cast<std::uint8_t>(lane(ch) << (i * 2));
    }
    return s;
}

// One bit per named lane, so "xz" gives 0b0101. With no suffix, all four lanes are written.
std::uint8_t mask(std::string_view c) {
    if (c.empty()) return 0xf;
    std::uint8_t m = 0;
    for (const char ch : c) m |= static_cast<std::uint8_t>(1 << lane(ch));
    return m;
}

// Little-endian, low byte first.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Each source field is 8 bytes: index (16-bit), offset, swizzle, type, then three bytes used only
// for indirect addressing.
void source(std::vector<std::uint8_t>& out, std::string_view text, AgalShader shader) {
    text = trim(text);
    // An empty operand is an absent source, encoded as eight zero bytes.
    if (text.empty()) {
        out.insert(out.end(), 8, 0);
        return;
    }
    const auto open = text.find('[');
    if (open == std::string_view::npos) {
        const Reg r = reg(text, shader);
        put16(out, r.index);
        out.push_back(0);
        out.push_back(swizzle(r.components));
        out.push_back(r.type);
        out.push_back(0);
        out.push_back(0);
        out.push_back(0);
        return;
    }
    // vc[va0.x+3].xyzw
    const auto close = text.find(']');
    if (close == std::string_view::npos) bad(text);
    // Only the base register's type is written. The index field holds the number of the register
    // inside the brackets.
    const Reg base = reg(text.substr(0, open), shader);
    std::string_view inside = text.substr(open + 1, close - open - 1);
    int offset = 0;
    if (const auto plus = inside.find('+'); plus != std::string_view::npos) {
        offset = std::stoi(std::string(trim(inside.substr(plus + 1))));
        inside = inside.substr(0, plus);
    }
    const Reg index = reg(inside, shader);
    std::string_view comps = text.substr(close + 1);
    if (!comps.empty() && comps[0] == '.') comps.remove_prefix(1);
    // For vc[va0.x+3]: index 0, offset 3, swizzle 0xe4, base type 1, index type 0, lane 0 (x), and
    // 0x80 to mark the access as indirect.
    put16(out, index.index);
    out.push_back(static_cast<std::uint8_t>(offset));
    out.push_back(swizzle(comps));
    out.push_back(base.type);
    out.push_back(index.type);
    out.push_back(index.components.empty() ? 0 : static_cast<std::uint8_t>(lane(index.components[0])));
    out.push_back(0x80);
}

// Parses "fs0 <2d,linear,repeat>" into an 8-byte sampler field. Flags may come in any order, and
// later flags overwrite earlier ones in the same field.
void sampler(std::vector<std::uint8_t>& out, std::string_view text, AgalShader shader) {
    const auto open = text.find('<');
    const Reg r = reg(text.substr(0, open), shader);
    int format = 0, dim = 0, special = 0, wrap = 0, mip = 0, filter = 0;
    double bias = 0;
    if (open != std::string_view::npos) {
        // If there is no closing '>', find returns npos and substr clamps, so the flags run to the
        // end of the text.
        std::string_view flags = text.substr(open + 1, text.find('>') - open - 1);
        while (!flags.empty()) {
            const auto comma = flags.find(',');
            const std::string_view f = trim(flags.substr(0, comma));
            flags = comma == std::string_view::npos ? std::string_view{} : flags.substr(comma + 1);
            if (f == "2d") dim = 0;
            else if (f == "cube") dim = 1;
            else if (f == "3d") dim = 2;
            else if (f == "rgba") format = 0;
            else if (f == "dxt1") format = 1;
            else if (f == "dxt5") format = 2;
            else if (f == "clamp") wrap = 0;
            else if (f == "repeat" || f == "wrap") wrap = 1;
            else if (f == "nearest") filter = 0;
            else if (f == "linear") filter = 1;
            else if (f == "mipnone" || f == "nomip") mip = 0;
            else if (f == "mipnearest") mip = 1;
            else if (f == "miplinear") mip = 2;
            else if (f == "ignoresampler") special |= 4;
            else if (!f.empty() && (std::isdigit(static_cast<unsigned char>(f[0])) || f[0] == '-')) bias = std::stod(std::string(f));
            else bad(f);
        }
    }
    // Byte 3 is always 5, the same type reg gives fs. For <2d,linear,repeat> the last three bytes
    // are 0x00, 0x10 (wrap 1) and 0x10 (filter 1). A bias of -0.5 becomes -4, stored as 0xfc.
    put16(out, r.index);
    out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(bias * 8)));
    out.push_back(0);
    out.push_back(5);
    out.push_back(static_cast<std::uint8_t>(format | (dim << 4)));
    out.push_back(static_cast<std::uint8_t>(special | (wrap << 4)));
    out.push_back(static_cast<std::uint8_t>(mip | (filter << 4)));
}

}  // namespace

std::vector<std::uint8_t> assembleAgal(AgalShader type, std::string_view text, std::uint32_t version) {
    std::vector<std::uint8_t> out{0xa0};
    put32(out, version);
    out.push_back(0xa1);
    out.push_back(static_cast<std::uint8_t>(type));
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty()) continue;
        const auto space = line.find_first_of(" \t");
        const std::string_view name = line.substr(0, space);
        // 0x100 is out of range for every table entry, so it means "no mnemonic matched".
        std::uint32_t code = 0x100;
        for (const auto& [n, c] : kOpcodes) {
            if (n == name) code = c;
        }
        if (code == 0x100) bad(line);
        std::vector<std::string_view> operands;
        std::string_view rest = space == std::string_view::npos ? std::string_view{} : line.substr(space);
        while (!trim(rest).empty()) {
            // Commas inside <...> belong to the sampler.
            std::size_t cut = 0;
            int angle = 0;
            // angle counts open '<' minus '>', so in "fs0 <2d,linear>" the comma inside the
            // brackets stays part of the sampler operand.
            while (cut < rest.size() && !(rest[cut] == ',' && angle == 0)) {
                angle += rest[cut] == '<' ? 1 : rest[cut] == '>' ? -1 : 0;
                ++cut;
            }
            operands.push_back(trim(rest.substr(0, cut)));
            rest = cut < rest.size() ? rest.substr(cut + 1) : std::string_view{};
        }
        put32(out, code);
        // kil and the conditionals ife through eif write no register. They get a zeroed
        // destination, and their first operand becomes the first source.
        const bool writes = code != 0x27 && !(code >= 0x1c && code <= 0x21);
        std::size_t next = 0;
        if (writes) {
            if (operands.empty()) bad(line);
            const Reg d = reg(operands[next++], type);
            put16(out, d.index);
            out.push_back(mask(d.components));
            out.push_back(d.type);
        } else {
            out.insert(out.end(), 4, 0);
        }
        // Exactly two source fields are always emitted. Missing operands become zero fields and
        // extra operands are ignored, so each record is 4 + 4 + 8 + 8 bytes.
        for (int s = 0; s < 2; ++s, ++next) {
            const std::string_view op = next < operands.size() ? operands[next] : std::string_view{};
            // For tex, the second source slot holds the sampler instead of a register source.
            if (code == 0x28 && s == 1) sampler(out, op, type);
            else source(out, op, type);
        }
    }
    return out;
}

}  // namespace lumigrab::testing
