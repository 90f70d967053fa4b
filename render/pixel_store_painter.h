// Painting pixel stores made by scripts (player/bitmap/): cairo surfaces over their pixels and
// the display objects that show them.
#pragma once

#include "cairo_owners.h"
#include "player/bitmap/bitmap_view.h"
#include "swf/geometry.h"

#include <cairo.h>

namespace lumigrab::render {

// An image surface reading the store's pixels in place: valid while the store lives and keeps
// its size. Null for a disposed store.
SurfacePtr surfaceOver(const player::bitmap::PixelStore& store);

// The matrix a bitmap is drawn with: `toDevice` maps the object's twips to pixels; snapping
// moves it onto whole pixels as `snapping` says.
swf::Matrix bitmapToDevice(const swf::Matrix& toDevice, player::bitmap::PixelSnapping snapping);

// Draws `view` with its colours under `color`; `mask` draws its rectangle as coverage only.
void paintBitmapView(cairo_t* cr, const player::bitmap::BitmapView& view, const swf::Matrix& toDevice,
                     const swf::ColorTransform& color, bool mask);

}  // namespace lumigrab::render
