// Pixel Bender for ActionScript 3: Shader, ShaderData, ShaderInput, ShaderParameter,
// ShaderPrecision, ShaderJob and ShaderFilter, running kernels with player/pixelbender/.
#pragma once

#include "player/avm2/machine.h"

namespace lumigrab::player::avm2 {

void installShaderClasses(Machine& vm);

}  // namespace lumigrab::player::avm2
