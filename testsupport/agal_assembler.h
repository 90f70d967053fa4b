// Assembles AGAL shader text into the byte code Context3D programs are uploaded as, so that
// the tests of the reader and of the software pipeline write their programs legibly:
//
//   assembleAgal(AgalShader::Vertex, "m44 op, va0, vc0\nmov v0, va1");
//   assembleAgal(AgalShader::Fragment, "tex ft0, v0, fs0 <2d,linear,repeat>\nmov oc, ft0");
//
// Registers: va vc vt op v (vertex), fc ft oc v fs fd (fragment); `.xyzw` swizzles and masks;
// relative constants as vc[va0.x+3]. A line it cannot read throws std::invalid_argument.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace lumigrab::testing {

enum class AgalShader : std::uint8_t { Vertex = 0, Fragment = 1 };

std::vector<std::uint8_t> assembleAgal(AgalShader type, std::string_view source, std::uint32_t version = 1);

}  // namespace lumigrab::testing
