// Builds font and text tag bodies for fixtures: DefineFont3 with square glyphs, DefineText2
// records and DefineEditText fields.
//
//   FontBody font("Boxes");
//   font.glyph(U'A', 800).glyph(U'B', 400);
//   movie.tag(tags::DefineFont3, font.body(1));
#pragma once

#include "swf_shapes.h"
#include "swf_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lumigrab::testing {

class FontBody {
public:
    explicit FontBody(std::string name) : name_(std::move(name)) {}

    // A glyph that fills the em from the baseline up to `height` (glyph units, 20480 per em
    // in DefineFont3) and `advance` wide.
    FontBody& glyph(char16_t code, std::int32_t advance, std::int32_t height = 14336) {
        ShapeBody s;
        s.fill(Bytes().u8(0x00).rgb(0, 0, 0));
        s.fill1(1).rect(0, -height, advance, 0);
        glyphs_.push_back({code, advance, s.records()});
        return *this;
    }

    // The font's style flags.
    FontBody& style(bool bold, bool italic) {
        styleFlags_ = static_cast<std::uint8_t>((bold ? 0x01 : 0) | (italic ? 0x02 : 0));
        return *this;
    }

    // A kerning pair: `adjustment` glyph units added to the advance of `first` before `second`.
    FontBody& kern(char16_t first, char16_t second, std::int16_t adjustment) {
        kerning_.push_back({first, second, adjustment});
        return *this;
    }

    // DefineFont3 (or DefineFont2, whose em is 1024) with layout and wide codes.
    ByteVector body(std::uint16_t id) const {
        Bytes table;
        std::size_t offset = 2 * glyphs_.size() + 2;
        for (const auto& g : glyphs_) {
            table.u16(static_cast<std::uint16_t>(offset));
            offset += g.shape.size();
        }
        table.u16(static_cast<std::uint16_t>(offset));
        for (const auto& g : glyphs_) table.raw(g.shape);
        for (const auto& g : glyphs_) table.u16(g.code);
        Bytes out;
        out.u16(id).u8(static_cast<std::uint8_t>(0x84 | styleFlags_)).u8(0).u8(static_cast<std::uint8_t>(name_.size())).str(name_, false);
        out.u16(static_cast<std::uint16_t>(glyphs_.size())).raw(table.data());
        out.u16(16384).u16(4096).s16(0);
        for (const auto& g : glyphs_) out.s16(static_cast<std::int16_t>(g.advance));
        for (std::size_t i = 0; i < glyphs_.size(); ++i) out.rect(0, 0, 0, 0);
        out.u16(static_cast<std::uint16_t>(kerning_.size()));
        for (const auto& k : kerning_) out.u16(k.first).u16(k.second).s16(k.adjustment);
        return out.data();
    }

private:
    struct Glyph {
        char16_t code;
        std::int32_t advance;
        ByteVector shape;
    };
    struct Kerning {
        char16_t first;
        char16_t second;
        std::int16_t adjustment;
    };
    std::string name_;
    std::uint8_t styleFlags_ = 0;
    std::vector<Glyph> glyphs_;
    std::vector<Kerning> kerning_;
};

// DefineEditText with the font, layout and text given; `flags` and `flags2` as the tag stores
// them (0x80 has text, 0x40 word wrap, 0x20 multiline, 0x01 has font; 0x40 auto size, 0x20 has layout,
// 0x08 border, 0x02 HTML, 0x01 use outlines); colour and layout are always written. `variable`
// names the variable whose value the field shows.
inline ByteVector editTextBody(std::uint16_t id, std::int32_t width, std::int32_t height, std::uint8_t flags,
                               std::uint8_t flags2, std::uint16_t fontId, std::uint16_t fontHeight,
                               const std::string& text, const std::string& variable = "") {
    Bytes out;
    out.u16(id).rect(0, width, 0, height).u8(flags | 0x80 | 0x04 | 0x01).u8(flags2 | 0x20);
    out.u16(fontId).u16(fontHeight).rgba(0, 0, 255, 255);
    out.u8(0).u16(0).u16(0).s16(0).s16(0);  // left aligned, no margins, indent or leading
    return out.str(variable).str(text).data();
}

}  // namespace lumigrab::testing
