// The movie tags that carry ActionScript 3: DoABC, DoABC2 and SymbolClass.
#pragma once

#include "abc.h"

#include <vector>

namespace lumigrab::swf {
class BitReader;
}

namespace lumigrab::swf::abc {

// The body of DoABC (no header) or DoABC2 (`withHeader`: flags and name before the block).
// Throws ParseError for a damaged block.
AbcTag readAbcTag(BitReader& in, bool withHeader, int frame);
std::vector<SymbolClass> readSymbolClasses(BitReader& in);

}  // namespace lumigrab::swf::abc
