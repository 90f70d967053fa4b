// Lays a text field's runs out in lines: word wrap, margins, indent, leading and alignment,
// with each character measured in the face that will draw it.
#pragma once

#include "device_font.h"
#include "swf/html_text.h"
#include "swf/movie_data.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lumigrab::render {

// Resolves a run's format to the embedded font or the system face that draws it, and
// measures characters in it.
class TextFaces {
public:
    TextFaces(const swf::Movie& movie, DeviceFonts& deviceFonts);

    struct Embedded {
        std::uint16_t id = 0;
        const swf::Font* font = nullptr;
    };
    // The embedded font of that name and style with outlines, when the field draws with them.
    Embedded embedded(const swf::TextFormat& format, bool useOutlines);
    cairo_font_face_t* device(const swf::TextFormat& format, char32_t code);

    double advance(const swf::TextFormat& format, bool useOutlines, char32_t code);
    // The embedded font's adjustment between two characters, when the format asks for kerning.
    double kerning(const swf::TextFormat& format, bool useOutlines, char32_t first, char32_t second);
    // Ascent and descent in twips.
    std::pair<double, double> extents(const swf::TextFormat& format, bool useOutlines);

private:
    const swf::Movie* movie_;
    DeviceFonts* deviceFonts_;
    std::map<std::tuple<std::string, bool, bool>, Embedded> embedded_;
};

struct LaidGlyph {
    char32_t code = 0;
    double x = 0;  // twips from the field's left edge
};

struct LaidRun {
    const swf::TextFormat* format = nullptr;  // points into the runs laid out
    double baseline = 0;                      // twips from the field's top edge
    double width = 0;
    std::vector<LaidGlyph> glyphs;
};

std::vector<LaidRun> layoutText(const swf::EditText& field, const std::vector<swf::TextRun>& runs, TextFaces& faces);

}  // namespace lumigrab::render
