// Pixel hinting for thin lines: players draw a line no wider than a pixel as one crisp row of
// pixels, not as a smear over two.
#pragma once

#include <cairo.h>

namespace lumigrab::render {

// Moves every point of the current path (in device space) to the centre of the pixel it falls
// in, floor(v) + 0.5 on each axis.
void snapPathToPixelCentres(cairo_t* cr);

}  // namespace lumigrab::render
