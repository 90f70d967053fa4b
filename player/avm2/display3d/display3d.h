// flash.display3D for ActionScript 3: Stage3D, Context3D and its buffers, programs and
// textures, drawn by the software pipeline of player/stage3d/.
#pragma once

#include "player/avm2/machine.h"
#include "player/stage3d/stage3d_layers.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lumigrab::player::avm2 {

// What a machine keeps for its stage's Stage3D layers.
struct Display3DState {
    stage3d::Stage3dLayers layers;
    std::array<Object*, stage3d::kStage3dCount> objects{};  // the Stage3D objects, made on first ask
    std::array<Object*, stage3d::kStage3dCount> contexts{};  // their Context3D objects, once made
    std::array<std::string, stage3d::kStage3dCount> profiles;
    std::vector<int> pendingCreates;                         // layers whose context3DCreate is due
    // Events due after the frame's scripts: a texture's textureReady, a ShaderJob's complete.
    std::vector<std::pair<Object*, std::string>> pendingEvents;
};

void installDisplay3D(Machine& vm);

// The Stage3D objects of the stage, in order (Stage.stage3Ds).
Value stage3Ds(Machine& vm);
// Dispatches the context3DCreate and pending events due since the last call; the tick calls it after
// the frame's scripts, so that a context asked for in a constructor is ready for that frame.
std::vector<std::string> dispatchStage3dEvents(Machine& vm);
// The layers to draw beneath the display list; null when no script asked for Stage3D.
const stage3d::Stage3dLayers* stage3dLayers(const Machine& vm);

}  // namespace lumigrab::player::avm2
