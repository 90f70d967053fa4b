// escape, unescape, encodeURI and the other top-level functions, registerClassAlias and
// fscommand (top_level_functions.cpp).
#pragma once

#include "machine.h"

namespace lumigrab::player::avm2 {

// After installReflection: it names the flash.utils functions again.
void installTopLevelFunctions(Machine& vm);

}  // namespace lumigrab::player::avm2
