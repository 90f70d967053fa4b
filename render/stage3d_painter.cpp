/*
 * Paints the picture each Stage3D context last presented, one layer at a time in list order, so a
 * later layer covers an earlier one. A layer is skipped when it is hidden, has no context, its
 * picture has no area, or its surface cannot be made. The RGBA bytes are copied into an opaque
 * cairo surface. A rectangle of the picture's size in pixels is then filled at the layer's stage
 * position, mapped through `toDevice`, without smoothing.
 */
#include "stage3d_painter.h"

#include "cairo_owners.h"

#include <cstdint>

namespace lumigrab::render {

void paintStage3dLayers(cairo_t* cr, const player::stage3d::Stage3dLayers& layers, const swf::Matrix& toDevice) {
    for (const auto& layer : layers.layers) {
        if (!layer.visible || !layer.context) continue;
        const auto& picture = layer.context->presented();
        if (picture.width <= 0 || picture.height <= 0) continue;
        // RGB24 ignores the top byte, so the picture is drawn fully opaque.
        const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) continue;
        // Cairo needs a flush before its pixels are written directly and a mark_dirty after, or
        // cached copies may go stale.
        cairo_surface_flush(surface.get());
        unsigned char* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        // The back buffer covers what is beneath it: its alpha does not show through.
        for (int y = 0; y < picture.height; ++y) {
            // Rows of the surface are `stride` bytes apart, which may exceed width * 4; the source
            // rows are packed at exactly width * 4 bytes.
            auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            const std::uint8_t* src = &picture.rgba[static_cast<std::size_t>(y) * picture.width * 4];
            for (int x = 0; x < picture.width; ++x, src += 4) {
                // Cairo's native 32-bit pixel holds R, G, B in bits 16, 8 and 0. The source's
                // fourth byte (alpha) is never read.
                row[x] = 0xff000000u | (static_cast<std::uint32_t>(src[0]) << 16) | (static_cast<std::uint32_t>(src[1]) << 8) | src[2];
            }
        }
        cairo_surface_mark_dirty(surface.get());
        cairo_save(cr);
        const cairo_matrix_t m{toDevice.a, toDevice.b, toDevice.c, toDevice.d, toDevice.tx, toDevice.ty};
        cairo_transform(cr, &m);
        // Applied last to first: a surface pixel is scaled to twips, then offset by the layer's
        // position (given in pixels, hence the scaling), then mapped by `toDevice`.
        cairo_translate(cr, layer.x * swf::kTwipsPerPixel, layer.y * swf::kTwipsPerPixel);
        cairo_scale(cr, swf::kTwipsPerPixel, swf::kTwipsPerPixel);
        cairo_set_source_surface(cr, surface.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_rectangle(cr, 0, 0, picture.width, picture.height);
        cairo_fill(cr);
        cairo_restore(cr);
    }
}

}  // namespace lumigrab::render
