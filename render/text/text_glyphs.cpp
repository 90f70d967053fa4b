/*
 * Turns each embedded glyph's edges into a cairo path on first request and keeps it, keyed by font
 * id and glyph index, for the life of the object. The paths are built on a one-pixel scratch
 * context, so no drawing target is needed.
 */
#include "text_glyphs.h"

namespace lumigrab::render {

GlyphPaths::GlyphPaths()
    : scratchSurface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)), scratch_(cairo_create(scratchSurface_.get())) {}

const cairo_path_t* GlyphPaths::path(std::uint16_t fontId, const swf::Font& font, std::uint32_t glyph) {
    if (glyph >= font.glyphs.size()) {
        return nullptr;
    }
    // The font id fills the high 32 bits and the index the low 32, so every pair of id and 32-bit
    // index gets its own key.
    const std::uint64_t key = (std::uint64_t{fontId} << 32) | glyph;
    if (const auto it = paths_.find(key); it != paths_.end()) {
        return it->second.get();
    }
    cairo_t* cr = scratch_.get();
    cairo_new_path(cr);
    bool open = false;
    swf::Point pen;
    // Glyph edges come in drawing order; even-odd filling needs no regrouping by fill side.
    for (const swf::Edge& e : font.glyphs[glyph].edges) {
        // A new subpath starts at the first edge and wherever an edge does not begin where the
        // last one ended.
        if (!open || e.from != pen) {
            cairo_move_to(cr, e.from.x, e.from.y);
            open = true;
        }
        if (e.curved) {
            // The quadratic edge becomes a cubic whose two controls lie two thirds of the way from
            // each end toward the quadratic control. For example, x going from 0 through control
            // 30 to 60 gives cubic controls at 20 and 40.
            cairo_curve_to(cr, e.from.x + 2.0 / 3.0 * (e.control.x - e.from.x),
                           e.from.y + 2.0 / 3.0 * (e.control.y - e.from.y),
                           e.to.x + 2.0 / 3.0 * (e.control.x - e.to.x), e.to.y + 2.0 / 3.0 * (e.control.y - e.to.y),
                           e.to.x, e.to.y);
        } else {
            cairo_line_to(cr, e.to.x, e.to.y);
        }
        pen = e.to;
    }
    // The map owns the copied path, so the returned pointer stays usable until this object is
    // destroyed.
    return paths_.emplace(key, PathPtr(cairo_copy_path(cr))).first->second.get();
}

}  // namespace lumigrab::render
