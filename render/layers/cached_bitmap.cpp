/*
 * Helpers for drawing an object as a cached bitmap: placement snapped to whole pixels, and an
 * opaque background filled beneath its content.
 */
#include "cached_bitmap.h"

#include "filter_bounds.h"

#include <cmath>

namespace lumigrab::render {

swf::Matrix snappedToPixels(const swf::Matrix& toDevice) {
    swf::Matrix m = toDevice;
    // Only the translation is rounded; scale, rotation and skew stay as they are.
    m.tx = std::round(m.tx);
    m.ty = std::round(m.ty);
    return m;
}

void paintOpaqueBackground(cairo_t* cr, const player::DisplayObject& object, const swf::Matrix& toDevice,
                           const swf::ColorTransform& color) {
    const auto box = deviceBounds(object, toDevice);
    if (!object.opaqueBackground || !box) {
        return;
    }
    const double x0 = std::round(box->x0);
    const double y0 = std::round(box->y0);
    const swf::Rgba c = color.apply(*object.opaqueBackground);
    cairo_save(cr);
    // The box is already in device coordinates, so the fill ignores the current matrix.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, std::round(box->x1) - x0, std::round(box->y1) - y0);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace lumigrab::render
