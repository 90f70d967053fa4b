/*
 * Paints static text and text fields onto a cairo context in device pixels. Static text places
 * each glyph's cached path with its own matrix, snapped to whole twips, and fills it on its own. A
 * field first draws its box, then clips to its gutter and works out its runs from script state or
 * its content. It lays them out with TextFaces and paints selection blocks, then glyphs from
 * embedded outlines or system faces, then underlines. Each fill consumes the current path, so
 * every step builds its path right before filling, and the field's clip and matrix last until the
 * closing cairo_restore.
 */
#include "text_painter.h"

#include "swf/html_text.h"
#include "swf/utf8.h"
#include "render/pixel_snap.h"
#include "text_faces.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace lumigrab::render {
namespace {

// The cairo fields xx, yx, xy, yy, x0, y0 take a, b, c, d, tx, ty, so x maps to a·x + c·y + tx, as
// in strokeBorder.
cairo_matrix_t toCairo(const swf::Matrix& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

// cairo_set_matrix puts the context in an error state for a matrix it cannot invert, such as a
// zero scale, so callers test first and skip the drawing.
bool invertible(const swf::Matrix& m) {
    cairo_matrix_t c = toCairo(m);
    return cairo_matrix_invert(&c) == CAIRO_STATUS_SUCCESS;
}

void setMatrix(cairo_t* cr, const swf::Matrix& m) {
    const cairo_matrix_t c = toCairo(m);
    cairo_set_matrix(cr, &c);
}

// Players place each glyph with its own matrix, whose translation, like every translation in a
// movie, is a whole number of twips. At a few pixels high, the fraction of a twip decides which
// pixel centres a glyph's thin strokes cover.
swf::Matrix onWholeTwips(swf::Matrix m) {
    // The translation is in pixels, so it is rounded in twips and converted back. At 20 twips per
    // pixel, 10.33 pixels is 206.6 twips, which rounds to 207, giving 10.35 pixels.
    m.tx = std::round(m.tx * swf::kTwipsPerPixel) / swf::kTwipsPerPixel;
    m.ty = std::round(m.ty * swf::kTwipsPerPixel) / swf::kTwipsPerPixel;
    return m;
}

}  // namespace

// Crisp edges turn antialiasing off for glyph fills and turned borders; otherwise cairo's default
// is used.
TextPainter::TextPainter(cairo_t* cr, CharacterCache& cache, Edges edges)
    : cr_(cr), cache_(&cache), glyphEdges_(edges == Edges::Crisp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT) {}

void TextPainter::fillGlyphs() {
    // The caller's antialias setting is saved and put back, so this fill's setting reaches no
    // other drawing.
    const cairo_antialias_t saved = cairo_get_antialias(cr_);
    cairo_set_antialias(cr_, glyphEdges_);
    if (glyphEdges_ == CAIRO_ANTIALIAS_NONE) {
        const cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
        // Without antialiasing, the path goes to coverPixelCentres under the caller's fill rule,
        // is then filled with nonzero winding, and the caller's rule is restored.
        coverPixelCentres(cr_, rule);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr_);
        cairo_set_fill_rule(cr_, rule);
    } else {
        cairo_fill(cr_);
    }
    cairo_set_antialias(cr_, saved);
}

void TextPainter::fill(swf::Rgba color, const swf::ColorTransform& transform, bool mask) {
    // Appended paths are already held in device space, so resetting the matrix leaves the shape as
    // it is.
    cairo_identity_matrix(cr_);
    if (mask) {
        // A mask draws opaque black, ignoring both the colour and the colour transform.
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    } else {
        const swf::Rgba c = transform.apply(color);
        cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    fillGlyphs();
    // Winding is put back because the other fills here assume it.
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
}

void TextPainter::strokeBorder(const swf::Rect& b, const swf::Matrix& toDevice, const swf::ColorTransform& color,
                               bool mask, swf::Rgba edgeColor) {
    cairo_new_path(cr_);
    // With no rotation or skew, each box edge maps to a single x or y.
    if (toDevice.b == 0 && toDevice.c == 0) {
        // An upright border is a one-pixel line on the pixels the box's edges fall on.
        const auto px = [](double v) { return std::round(v); };
        // Each edge is rounded to a whole pixel, and half a pixel is added at 515. An edge at x
        // 12.4 rounds to 12, and a one-pixel line at 12.5 covers exactly pixel column 12.
        const double x0 = px(toDevice.a * b.xMin + toDevice.tx);
        const double x1 = px(toDevice.a * b.xMax + toDevice.tx);
        const double y0 = px(toDevice.d * b.yMin + toDevice.ty);
        const double y1 = px(toDevice.d * b.yMax + toDevice.ty);
        cairo_identity_matrix(cr_);
        // min and abs keep the rectangle's size positive when the matrix mirrors the box.
        cairo_rectangle(cr_, std::min(x0, x1) + 0.5, std::min(y0, y1) + 0.5, std::abs(x1 - x0), std::abs(y1 - y0));
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
    } else {
        // Turned or skewed, the border is still a line of one pixel between the pixels its
        // corners fall on, as crisp as the glyphs.
        cairo_identity_matrix(cr_);
        // The corners are listed in order around the box, so the joined lines trace its outline.
        const double corners[4][2] = {{static_cast<double>(b.xMin), static_cast<double>(b.yMin)},
                                      {static_cast<double>(b.xMax), static_cast<double>(b.yMin)},
                                      {static_cast<double>(b.xMax), static_cast<double>(b.yMax)},
                                      {static_cast<double>(b.xMin), static_cast<double>(b.yMax)}};
        for (const auto& [x, y] : corners) {
            cairo_line_to(cr_, std::round(toDevice.a * x + toDevice.c * y + toDevice.tx) + 0.5,
                          std::round(toDevice.b * x + toDevice.d * y + toDevice.ty) + 0.5);
        }
        cairo_close_path(cr_);
        cairo_set_antialias(cr_, glyphEdges_);
    }
    cairo_set_line_width(cr_, 1.0);
    const swf::Rgba edge = mask ? swf::Rgba{0, 0, 0, 255} : color.apply(edgeColor);
    cairo_set_source_rgba(cr_, edge.r / 255.0, edge.g / 255.0, edge.b / 255.0, edge.a / 255.0);
    cairo_stroke(cr_);
    // Antialiasing returns to cairo's default after the stroke, not to the value in force before.
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

void TextPainter::paintStatic(const swf::StaticText& text, const swf::Matrix& toDevice,
                              const swf::ColorTransform& color, bool mask) {
    // Glyph coordinates pass through the text's own matrix first, then through the placement to
    // the device.
    const swf::Matrix base = toDevice * text.matrix;
    for (const swf::TextRecord& record : text.records) {
        const swf::Character* c = cache_->movie().find(record.fontId);
        const auto* font = c != nullptr ? std::get_if<swf::Font>(c) : nullptr;
        // Records whose id is not a font, or whose height is zero or less, draw nothing and are
        // skipped.
        if (font == nullptr || record.height <= 0) {
            continue;
        }
        // Scale turns glyph units into twips. A height of 400 twips over an em square of 1024
        // gives about 0.39.
        const double scale = record.height / font->emSquare;
        double x = record.x;
        for (const swf::GlyphEntry& entry : record.glyphs) {
            const swf::Matrix m = onWholeTwips(base * swf::Matrix{scale, 0, 0, scale, x, record.y});
            // The pen advances even when the glyph is then skipped, so a missing glyph leaves its
            // gap.
            x += entry.advance;
            const cairo_path_t* path = cache_->glyphs().path(record.fontId, *font, entry.index);
            if (path == nullptr || !invertible(m)) {
                continue;
            }
            // One fill per glyph: glyphs that overlap must not cut holes in each other.
            cairo_new_path(cr_);
            setMatrix(cr_, m);
            cairo_append_path(cr_, path);
            fill(record.color, color, mask);
        }
    }
}

void TextPainter::paintField(const swf::EditText& settings, const swf::Matrix& toDevice,
                             const swf::ColorTransform& color, bool mask, const player::FieldText* text,
                             const player::TextField* state) {
    // The check runs before cairo_save, so an early return leaves nothing to restore.
    if (!invertible(toDevice)) {
        return;
    }
    // Script state, when present, decides both the text and whether it is HTML; otherwise the
    // field's own definition does.
    const std::string& content = text != nullptr ? text->value : settings.initialText;
    const bool html = text != nullptr ? text->html : settings.html;
    const player::FieldFormat format = state != nullptr && state->format
                                           ? *state->format
                                           : player::defaultFormat(cache_->movie(), settings, html);
    // The format's paragraph settings go into a copy of the field, which all layout below uses.
    const swf::EditText field = player::withParagraph(settings, format.paragraph);
    const swf::Rect& b = field.bounds;
    cairo_save(cr_);
    setMatrix(cr_, toDevice);
    cairo_new_path(cr_);
    // Casting one bound to double makes the subtraction happen in double rather than in the
    // bounds' integer type.
    cairo_rectangle(cr_, b.xMin, b.yMin, static_cast<double>(b.xMax) - b.xMin, static_cast<double>(b.yMax) - b.yMin);
    // A movie's bordered field is white inside; scripts choose both colours and each part.
    const bool background = state != nullptr ? state->background : field.border;
    if (background || field.border) {
        // The fill consumes the current path, so the box is copied first.
        const PathPtr box(cairo_copy_path(cr_));
        if (background) {
            fill(state != nullptr ? state->backgroundColor : swf::Rgba{255, 255, 255, 255}, color, mask);
        }
        if (field.border) {
            strokeBorder(field.bounds, toDevice, color, mask,
                         state != nullptr ? state->borderColor : swf::Rgba{0, 0, 0, 255});
        }
        setMatrix(cr_, toDevice);
        cairo_new_path(cr_);
        cairo_append_path(cr_, box.get());
    }
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    // The box grows to its text when it sizes itself; a field that masks masks with all its
    // glyphs, the ones past its box too. Otherwise text shows inside the gutter only.
    if (!field.autoSize && !mask) {
        setMatrix(cr_, toDevice);
        const double inner = std::max(0.0, static_cast<double>(b.xMax) - b.xMin - 2 * player::kFieldGutter);
        cairo_rectangle(cr_, b.xMin + player::kFieldGutter, b.yMin, inner, static_cast<double>(b.yMax) - b.yMin);
        cairo_identity_matrix(cr_);
        cairo_clip(cr_);
    }

    // The runs come from script state first, then from parsing the content as HTML or plain text
    // in the field's format.
    const std::vector<swf::TextRun> runs =
        state != nullptr && state->runs ? *state->runs
        : html                          ? swf::htmlTextRuns(content, format.text)
                                        : swf::plainTextRuns(content, format.text);
    TextFaces faces(cache_->movie(), cache_->deviceFonts());
    faces.preferFont(settings.fontId);
    const player::TextLayout layout = player::layoutText(field, runs, faces);
    const std::vector<player::LaidRun>& laid = layout.runs;
    // Maps twips measured from the box's top-left corner to device pixels; laid glyph x and run
    // baselines use these coordinates.
    const swf::Matrix origin = toDevice * swf::Matrix{1, 0, 0, 1, static_cast<double>(b.xMin), static_cast<double>(b.yMin)};
    const auto selected = [&](const player::LaidGlyph& g) {
        // The selection is the half-open range from selectionBegin to selectionEnd, shown only
        // when showSelection is set.
        return state != nullptr && state->showSelection && g.index >= state->selectionBegin &&
               g.index < state->selectionEnd;
    };
    // The selection is black behind its characters, the height of their line; they turn white.
    for (const player::LaidRun& run : laid) {
        for (const player::LaidGlyph& g : run.glyphs) {
            if (!selected(g)) continue;
            for (const player::LaidLine& line : layout.lines) {
                // A glyph lies in the line whose half-open character range holds its index. Only
                // the first such line is used, and each glyph gets its own block, the width of its
                // advance.
                if (g.index < line.firstChar || g.index >= line.endChar) continue;
                cairo_new_path(cr_);
                setMatrix(cr_, origin);
                cairo_rectangle(cr_, g.x, line.top, g.advance, line.ascent + line.descent);
                cairo_identity_matrix(cr_);
                const swf::Rgba black = mask ? swf::Rgba{0, 0, 0, 255} : color.apply(swf::Rgba{0, 0, 0, 255});
                cairo_set_source_rgba(cr_, black.r / 255.0, black.g / 255.0, black.b / 255.0, black.a / 255.0);
                fillGlyphs();
                break;
            }
        }
    }

    const std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
        cairo_font_options_create(), cairo_font_options_destroy);
    // Hinting is off so outlines and advances scale linearly with size, matching the unhinted
    // measures from DeviceFonts that the layout used.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    for (const player::LaidRun& run : laid) {
        const swf::TextFormat& f = *run.format;
        // The run's colour is kept for its underline; each glyph below picks its own ink.
        const swf::Rgba c = mask ? swf::Rgba{0, 0, 0, 255} : color.apply(f.color);
        cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
        const player::TextMetrics::Embedded embedded = faces.embedded(f, field.useOutlines);
        // One fill per glyph: glyphs drawn close by kerning must not cut holes in each other.
        const auto fillPath = [this](cairo_fill_rule_t rule) {
            cairo_identity_matrix(cr_);
            cairo_set_fill_rule(cr_, rule);
            fillGlyphs();
        };
        for (const player::LaidGlyph& g : run.glyphs) {
            cairo_new_path(cr_);
            // A selected glyph draws white through the colour transform over its black block.
            const swf::Rgba ink = mask ? swf::Rgba{0, 0, 0, 255}
                                  : color.apply(selected(g) ? swf::Rgba{255, 255, 255, 255} : f.color);
            cairo_set_source_rgba(cr_, ink.r / 255.0, ink.g / 255.0, ink.b / 255.0, ink.a / 255.0);
            if (embedded.font != nullptr) {
                const swf::Glyph* glyph = embedded.font->glyphFor(g.code);
                // A character the embedded font lacks draws nothing, though the layout has already
                // placed it.
                if (glyph == nullptr) {
                    continue;
                }
                const double scale = f.size / embedded.font->emSquare;
                // The glyph's position in the font's glyph vector is the index the path cache is
                // keyed by.
                const auto index = static_cast<std::uint32_t>(glyph - embedded.font->glyphs.data());
                // The glyph is scaled from em units to the format's size in twips, moved to its
                // laid-out position, and snapped to whole twips.
                setMatrix(cr_, onWholeTwips(origin * swf::Matrix{scale, 0, 0, scale, g.x, run.baseline}));
                cairo_append_path(cr_, cache_->glyphs().path(embedded.id, *embedded.font, index));
                fillPath(CAIRO_FILL_RULE_WINDING);  // a glyph's overlapping contours fill as one
            } else if (field.useOutlines) {
                continue;  // a field of embedded fonts draws nothing in a font the movie lacks
            } else if (cairo_font_face_t* face = faces.device(f, g.code)) {
                setMatrix(cr_, origin);
                cairo_set_font_face(cr_, face);
                // The size is in twips because the matrix is origin, which works in twips.
                cairo_set_font_size(cr_, f.size);
                cairo_set_font_options(cr_, options.get());
                cairo_move_to(cr_, g.x, run.baseline);
                // Each character becomes its own path at its laid-out x, so cairo's advances never
                // move later glyphs.
                cairo_text_path(cr_, swf::encodeUtf8(g.code).c_str());
                fillPath(CAIRO_FILL_RULE_WINDING);
            }
        }
        if (f.underline && !run.glyphs.empty()) {
            cairo_set_source_rgba(cr_, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
            cairo_new_path(cr_);
            setMatrix(cr_, origin);
            // At 20 twips per pixel, a 400-twip size gives 25 twips, while a 240-twip size gives
            // 15, which is raised to 20.
            const double thickness = std::max(swf::kTwipsPerPixel, f.size / 16);  // at least a pixel
            // The bar starts at the run's first glyph, one thickness below the baseline, and spans
            // the run's width.
            cairo_rectangle(cr_, run.glyphs.front().x, run.baseline + thickness, run.width, thickness);
            fillPath(CAIRO_FILL_RULE_WINDING);
        }
    }
    // Undoes the clip, matrix and font settings the field set since cairo_save.
    cairo_restore(cr_);
}

}  // namespace lumigrab::render
