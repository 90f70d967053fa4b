// Checks a method body before it runs: every instruction decodes inside the code, every pool,
// register, method and class index is in range, jumps land on instructions, and the stack and
// scope depths agree wherever paths meet and stay within the body's declared limits. The
// interpreter relies on these checks and does not repeat them.
#pragma once

#include "swf/abc/abc.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumigrab::player::avm2 {

// Reads a variable-length integer of verified code; `pc` moves past it.
inline std::uint32_t readU30(const std::uint8_t* code, std::size_t& pc) {
    std::uint32_t v = 0;
    for (unsigned shift = 0; shift < 35; shift += 7) {
        const std::uint8_t b = code[pc++];
        v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
        if ((b & 0x80) == 0) break;
    }
    return v;
}

inline std::int32_t readS24(const std::uint8_t* code, std::size_t& pc) {
    const auto v = static_cast<std::uint32_t>(code[pc] | (code[pc + 1] << 8) | (code[pc + 2] << 16));
    pc += 3;
    return static_cast<std::int32_t>(v << 8) >> 8;
}

// An empty string when the body may run, else what is wrong and where.
std::string verify(const swf::abc::AbcFile& abc, const swf::abc::MethodBody& body);

}  // namespace lumigrab::player::avm2
