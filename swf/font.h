// Fonts a movie embeds (DefineFont, DefineFont2, DefineFont3) or names for the system to supply
// (a font without outlines), with the names and codes DefineFontInfo adds.
#pragma once

#include "shape.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumigrab::swf {

struct Glyph {
    std::vector<Edge> edges;  // glyph units, y down, baseline at 0
    char32_t code = 0;        // the character it draws; 0 when the font has no code table
    std::optional<double> advance;  // glyph units, from the layout table
};

struct Font {
    std::string name;
    bool bold = false;
    bool italic = false;
    // Glyph units per em: 1024, and 20 times that for DefineFont3.
    double emSquare = 1024.0;
    std::vector<Glyph> glyphs;
    // Layout in glyph units, when the font carries it.
    std::optional<double> ascent;
    std::optional<double> descent;
    std::optional<double> leading;
    // Advance adjustments in glyph units for pairs of codes, first code in the high half.
    std::map<std::uint64_t, double> kerning;

    double kerningFor(char32_t first, char32_t second) const {
        const auto it = kerning.find((std::uint64_t{first} << 32) | second);
        return it == kerning.end() ? 0.0 : it->second;
    }

    // Glyph index by code, built by the readers once the codes are known.
    std::unordered_map<char32_t, std::uint32_t> byCode;

    // The glyph that draws `code`, or null.
    const Glyph* glyphFor(char32_t code) const;
    bool hasOutlines() const { return !glyphs.empty(); }
};

// DefineFont (10), DefineFont2 (48) and DefineFont3 (75), after the id.
class BitReader;
Font readFont(BitReader& in, int tagCode);
// DefineFontInfo (13) and DefineFontInfo2 (62) after the font id: name, style and codes.
void readFontInfo(BitReader& in, int tagCode, Font& font);

}  // namespace lumigrab::swf
