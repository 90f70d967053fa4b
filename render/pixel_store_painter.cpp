#include "pixel_store_painter.h"

#include "character_cache.h"
#include "pixel_snap.h"

#include <cmath>

namespace lumigrab::render {

using player::bitmap::PixelSnapping;
using player::bitmap::PixelStore;

SurfacePtr surfaceOver(const PixelStore& store) {
    if (store.disposed() || store.premultiplied().empty()) {
        return nullptr;
    }
    // Cairo only reads a source surface; ARGB32 rows of whole 32-bit pixels need no padding.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(store.premultiplied().data()));
    SurfacePtr surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, store.width(), store.height(),
                                                           store.width() * 4));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    return surface;
}

swf::Matrix bitmapToDevice(const swf::Matrix& toDevice, PixelSnapping snapping) {
    swf::Matrix m = toDevice * swf::Matrix{swf::kTwipsPerPixel, 0, 0, swf::kTwipsPerPixel, 0, 0};
    // Players snap a bitmap shown at its own size, unturned: within a thousandth of 100 %.
    const auto near = [](double v, double to) { return std::abs(v - to) <= 0.001; };
    const bool plain = near(m.b, 0) && near(m.c, 0) && near(m.a, 1) && near(m.d, 1);
    if (snapping == PixelSnapping::Always || (snapping == PixelSnapping::Auto && plain)) {
        m.tx = std::round(m.tx);
        m.ty = std::round(m.ty);
    }
    return m;
}

void paintBitmapView(cairo_t* cr, const player::bitmap::BitmapView& view, const swf::Matrix& toDevice,
                     const swf::ColorTransform& color, bool mask) {
    if (view.pixels) {
        paintPixels(cr, *view.pixels, view.smoothing, view.snapping, toDevice, color, mask);
    }
}

void paintPixels(cairo_t* cr, const PixelStore& store, bool smoothing, PixelSnapping snapping,
                 const swf::Matrix& toDevice, const swf::ColorTransform& color, bool mask) {
    SurfacePtr surface = surfaceOver(store);
    if (!surface) {
        return;
    }
    const swf::Matrix m = bitmapToDevice(toDevice, snapping);
    cairo_matrix_t cm{m.a, m.b, m.c, m.d, m.tx, m.ty};
    cairo_matrix_t inverse = cm;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    if (!mask && !color.isIdentity()) {
        surface = transformedCopy(surface.get(), color);
        if (!surface) {
            return;
        }
    }
    cairo_save(cr);
    cairo_set_matrix(cr, &cm);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, store.width(), store.height());
    cairo_identity_matrix(cr);
    // Unsmoothed, a player inks the pixels whose centres the picture covers, with no
    // anti-aliased border.
    if (!smoothing) {
        coverPixelCentres(cr, CAIRO_FILL_RULE_WINDING);
    }
    if (mask) {
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
    } else {
        PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
        cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern.get(), smoothing ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        if (!smoothing) {
            // A pixel centre on the border between two texels takes the later one, as in
            // players; the sampler would take the earlier.
            cairo_matrix_t nudge;
            cairo_matrix_init_translate(&nudge, 1.0 / 256, 1.0 / 256);
            cairo_matrix_multiply(&inverse, &inverse, &nudge);
        }
        cairo_pattern_set_matrix(pattern.get(), &inverse);
        cairo_set_source(cr, pattern.get());
    }
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace lumigrab::render
