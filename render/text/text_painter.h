// Draws static text and text fields: embedded glyph outlines, or system faces for fonts the
// movie does not embed.
#pragma once

#include "render/character_cache.h"
#include "player/display_list.h"
#include "player/text_field.h"
#include "render/edges.h"
#include "swf/movie_data.h"

#include <cairo.h>

namespace lumigrab::render {

class TextPainter {
public:
    TextPainter(cairo_t* cr, CharacterCache& cache, Edges edges);

    // `mask` draws coverage only, for clip layers.
    void paintStatic(const swf::StaticText& text, const swf::Matrix& toDevice, const swf::ColorTransform& color,
                     bool mask);
    // `text`, when given, stands for the field's own text; `state`, when given, is the field
    // as scripts changed it: colours, formats and runs.
    void paintField(const swf::EditText& field, const swf::Matrix& toDevice, const swf::ColorTransform& color,
                    bool mask, const player::FieldText* text = nullptr, const player::TextField* state = nullptr);

private:
    void fillGlyphs();
    void strokeBorder(const swf::Rect& bounds, const swf::Matrix& toDevice, const swf::ColorTransform& color, bool mask,
                      swf::Rgba edge);
    void fill(swf::Rgba color, const swf::ColorTransform& transform, bool mask);

    cairo_t* cr_;
    CharacterCache* cache_;
    cairo_antialias_t glyphEdges_;
};

}  // namespace lumigrab::render
