// Paints the pictures Stage3D contexts presented beneath the display list, each where its
// Stage3D layer sits on the stage.
#pragma once

#include "player/stage3d/stage3d_layers.h"
#include "swf/geometry.h"
#include "swf/movie.h"

#include <cairo.h>

namespace lumigrab::render {

// `toDevice` maps stage twips onto the picture being drawn.
void paintStage3dLayers(cairo_t* cr, const player::stage3d::Stage3dLayers& layers, const swf::Matrix& toDevice);

}  // namespace lumigrab::render
