/*
 * Paints a decoded video picture stretched over its stream's box, or the box alone as coverage.
 */
#include "video_painter.h"

#include <algorithm>

namespace lumigrab::render {

void paintVideo(cairo_t* cr, cairo_surface_t* picture, const swf::VideoStream& stream, const swf::Matrix& toDevice,
                const swf::ColorTransform& color, bool mask) {
    if (picture == nullptr) {
        return;
    }
    const int pw = cairo_image_surface_get_width(picture);
    const int ph = cairo_image_surface_get_height(picture);
    const double w = stream.width > 0 ? stream.width : pw;
    const double h = stream.height > 0 ? stream.height : ph;
    cairo_matrix_t m{toDevice.a, toDevice.b, toDevice.c, toDevice.d, toDevice.tx, toDevice.ty};
    // Scaling by twips per pixel makes one unit one stream pixel, so a width of 32 spans 640
    // twips.
    cairo_matrix_scale(&m, swf::kTwipsPerPixel, swf::kTwipsPerPixel);
    cairo_matrix_t probe = m;
    // An empty picture or a matrix that cannot be inverted draws nothing.
    if (pw <= 0 || ph <= 0 || cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    cairo_save(cr);
    cairo_set_matrix(cr, &m);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, w, h);
    if (mask) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        cairo_restore(cr);
        return;
    }
    cairo_clip(cr);
    // Stretches the picture to the box: for a 40 x 30 box and a 32 x 32 picture, that is 1.25 by
    // 0.9375.
    cairo_scale(cr, w / pw, h / ph);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), stream.smoothing ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // Of a colour transform only the alpha reaches video pictures here.
    cairo_paint_with_alpha(cr, std::clamp(color.aMul + color.aAdd / 255.0, 0.0, 1.0));
    cairo_restore(cr);
}

}  // namespace lumigrab::render
