// What drawing an object as a cached bitmap changes: its content lands on whole device pixels,
// and an opaque background, when it has one, fills its box first.
#pragma once

#include "player/display_list.h"

#include <cairo.h>

namespace lumigrab::render {

// `toDevice` with its translation rounded to whole pixels.
swf::Matrix snappedToPixels(const swf::Matrix& toDevice);

// Fills the object's bounds, snapped to whole pixels, with its opaque background colour.
void paintOpaqueBackground(cairo_t* cr, const player::DisplayObject& object, const swf::Matrix& toDevice,
                           const swf::ColorTransform& color);

}  // namespace lumigrab::render
