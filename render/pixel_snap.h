// Pixel hinting for thin lines: players draw a line no wider than a pixel as one crisp row of
// pixels, not as a smear over two.
#pragma once

#include <cairo.h>

namespace lumigrab::render {

// The clip's bounding box in device pixels, whatever the current matrix.
struct DeviceBox {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};
DeviceBox deviceClipExtents(cairo_t* cr);

// Moves every point of the current path (in device space) to the centre of the pixel it falls
// in, floor(v) + 0.5 on each axis.
void snapPathToPixelCentres(cairo_t* cr);

// Replaces the current path (in device space) by the whole pixels whose centres it covers under
// `rule`, as renderings without anti-aliasing ink them. Cairo's own aliased rasteriser inks
// pixels next to features narrower than a pixel, which turns text a few pixels high into
// blocks. Only rows within the clip are looked at.
void coverPixelCentres(cairo_t* cr, cairo_fill_rule_t rule);

}  // namespace lumigrab::render
