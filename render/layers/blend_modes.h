// Blending a finished layer onto its parent: cairo's operators where they match a blend mode,
// pixel loops on the parent's image for subtract and invert.
#pragma once

#include "swf/display_tags.h"

#include <cairo.h>

namespace lumigrab::render {

// `layer` is an image surface whose device offset places it in the parent's device space.
void blendOnto(cairo_t* parent, cairo_surface_t* layer, swf::BlendMode mode);

}  // namespace lumigrab::render
