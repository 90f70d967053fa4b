// Draws the current picture of a video character over its stream's box.
#pragma once

#include "swf/geometry.h"
#include "swf/video.h"

#include <cairo.h>

namespace lumigrab::render {

// The picture fills width x height pixels of the stream (20 twips each) under `toDevice`;
// smoothing as the stream asks. `mask` draws coverage only.
void paintVideo(cairo_t* cr, cairo_surface_t* picture, const swf::VideoStream& stream, const swf::Matrix& toDevice,
                const swf::ColorTransform& color, bool mask);

}  // namespace lumigrab::render
