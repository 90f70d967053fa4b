// Static text (DefineText, DefineText2): runs of glyph indices with their font, height, colour
// and advances, placed by the movie.
#pragma once

#include "geometry.h"
#include "movie.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumigrab::swf {

struct GlyphEntry {
    std::uint32_t index = 0;  // into the font's glyphs
    std::int32_t advance = 0;  // twips to the next glyph
};

// Font, colour, offsets and height stay in force from one record to the next.
struct TextRecord {
    std::uint16_t fontId = 0;
    Rgba color;
    double x = 0;       // twips from the text's origin
    double y = 0;       // baseline
    double height = 0;  // em size in twips
    std::vector<GlyphEntry> glyphs;
};

struct StaticText {
    Rect bounds;
    Matrix matrix;
    std::vector<TextRecord> records;
};

class BitReader;
// DefineText (11) and DefineText2 (33), after the id.
StaticText readStaticText(BitReader& in, int tagCode);

}  // namespace lumigrab::swf
