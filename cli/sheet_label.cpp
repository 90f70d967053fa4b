/*
 * Fits movie names into the width of a contact-sheet cell and draws them glyph by glyph.
 * shortenInMiddle first measures the whole text with the given width function; when the text is
 * too wide, it keeps as much of the end as fits in half the room left beside the ellipsis, then
 * fills the rest with the start. SheetLabels::draw measures each code point with the same face and
 * advance it later draws with, so the shortened width and the pen movement agree.
 */
#include "sheet_label.h"

#include "swf/utf8.h"

#include <string>

namespace lumigrab::cli {

// Text that fits comes back unchanged. A zero or tiny maxWidth still yields the ellipsis, because
// head and tail then stay empty.
std::u32string shortenInMiddle(std::u32string_view text, double maxWidth, const std::function<double(char32_t)>& widthOf)
{
    double total = 0;
    for (const char32_t c : text) total += widthOf(c);
    if (total <= maxWidth) return std::u32string(text);

    // room goes negative when the ellipsis alone is wider than maxWidth, and both loops then take
    // nothing. Example with every character one unit wide: 23 characters into 10 leaves room 9.
    // The end may use 4.5, so it takes 4 characters, and the start gets 9 - 4 = 5.
    const double room = maxWidth - widthOf(U'…');
    // The end gets half the room; the start takes what the end leaves.
    std::size_t tail = 0;
    double tailWidth = 0;
    while (tail < text.size() && tailWidth + widthOf(text[text.size() - 1 - tail]) <= room / 2) {
        tailWidth += widthOf(text[text.size() - 1 - tail]);
        ++tail;
    }
    std::size_t head = 0;
    double headWidth = 0;
    // head + tail < size keeps the start from overlapping the end. The start also gets any width
    // the end left unused below its half.
    while (head + tail < text.size() && headWidth + widthOf(text[head]) <= room - tailWidth) {
        headWidth += widthOf(text[head]);
        ++head;
    }
    return std::u32string(text.substr(0, head)) + U'…' + std::u32string(text.substr(text.size() - tail));
}

void SheetLabels::draw(cairo_t* cr, std::string_view text, double x, double baseline, double size, double maxWidth)
{
    // A code point without a face counts as zero width, matching the draw loop, which skips it.
    const auto widthOf = [&](char32_t cp) {
        cairo_font_face_t* face = fonts_.face("_sans", false, false, cp);
        return face == nullptr ? 0.0 : fonts_.advance(face, cp) * size;
    };
    const std::u32string shown =
        shortenInMiddle(swf::decodeUtf8(text, swf::MalformedByte::Replacement), maxWidth, widthOf);

    // save and restore keep the colour, size and face set here out of the caller's later drawing
    // on cr.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, size);
    double pen = x;
    for (const char32_t cp : shown) {
        // Each code point looks up its own face, so one name can mix glyphs from several system
        // fonts. The pen advances by exactly the width shortenInMiddle measured.
        cairo_font_face_t* face = fonts_.face("_sans", false, false, cp);
        if (face == nullptr) continue;
        cairo_set_font_face(cr, face);
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, swf::encodeUtf8(cp).c_str());
        pen += fonts_.advance(face, cp) * size;
    }
    cairo_restore(cr);
}

}  // namespace lumigrab::cli
