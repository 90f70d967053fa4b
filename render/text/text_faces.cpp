/*
 * Measures device text for layout: each advance comes from the system face fontconfig picks for
 * that character, and line extents come from the players' fixed values for generic families, or
 * otherwise from the face that draws 'x'.
 */
#include "text_faces.h"

namespace lumigrab::render {

double TextFaces::deviceAdvance(const swf::TextFormat& format, char32_t code) {
    cairo_font_face_t* face = device(format, code);
    // With no system font at all, every character is half an em wide.
    return face == nullptr ? 0.5 : deviceFonts_->advance(face, code);
}

std::pair<double, double> TextFaces::deviceExtents(const swf::TextFormat& format) {
    if (const auto generic = genericLineExtents(format.face)) {
        return *generic;
    }
    cairo_font_face_t* face = device(format, U'x');
    return face == nullptr ? std::pair{0.8, 0.2} : deviceFonts_->extents(face);
}

}  // namespace lumigrab::render
