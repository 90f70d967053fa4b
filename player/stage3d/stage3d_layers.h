// The Stage3D layers of a stage as the renderer reads them: where each sits, whether it shows,
// and the context whose presented picture it shows beneath the display list.
#pragma once

#include "context3d.h"

#include <array>
#include <memory>

namespace lumigrab::player::stage3d {

struct Stage3dLayer {
    double x = 0;  // stage pixels
    double y = 0;
    bool visible = true;
    std::shared_ptr<Context3D> context;
};

inline constexpr int kStage3dCount = 4;

struct Stage3dLayers {
    std::array<Stage3dLayer, kStage3dCount> layers;
};

}  // namespace lumigrab::player::stage3d
