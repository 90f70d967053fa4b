#include "bit_reader.h"
#include "font.h"
#include "shape_records.h"
#include "tag_codes.h"

#include <string>

namespace lumigrab::swf {
namespace {

std::vector<Edge> readGlyphShape(std::span<const std::uint8_t> bytes, const std::string& what) {
    BitReader in(bytes, what);
    std::vector<StyleGroup> groups(1);
    ShapeRecordHooks hooks;
    hooks.allowNewStyles = false;
    hooks.styleCounts = true;
    hooks.fillCount = 1;
    // Glyph records use the first shape form: no alpha, no new styles.
    readShapeRecords(in, code::DefineShape, groups, hooks);
    return std::move(groups.front().edges);
}

// Glyph shapes at the entries of an offset table that counts from `table`. A glyph's shape
// ends with its own end record, so players read it from its offset whatever the order of the
// offsets; the shapes lie before `end` (the code table) unless an offset points past it. A
// glyph whose offset lies outside the table, or whose shape is damaged, draws nothing.
std::vector<Glyph> readGlyphs(std::span<const std::uint8_t> table, const std::vector<std::uint32_t>& offsets,
                              std::size_t end, const BitReader& in) {
    std::vector<Glyph> glyphs(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::size_t from = offsets[i];
        const std::size_t to = from < end ? end : table.size();
        if (from >= to) {
            continue;
        }
        try {
            glyphs[i].edges = readGlyphShape(table.subspan(from, to - from), in.what() + " glyph " + std::to_string(i));
        } catch (const ParseError&) {
            glyphs[i].edges.clear();
        }
    }
    return glyphs;
}

// The first glyph of a code draws it, as players pick it.
void indexCodes(Font& font) {
    font.byCode.clear();
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        font.byCode.emplace(font.glyphs[i].code, static_cast<std::uint32_t>(i));
    }
}

std::string trimmedName(std::span<const std::uint8_t> bytes) {
    std::string name(bytes.begin(), bytes.end());
    while (!name.empty() && name.back() == '\0') {
        name.pop_back();
    }
    return name;
}

Font readFont1(BitReader& in) {
    Font font;
    const std::span<const std::uint8_t> table = in.rest();
    if (table.empty()) {
        return font;  // a font without glyphs: the system supplies them
    }
    BitReader offsetsIn(table, in.what());
    const std::uint16_t first = offsetsIn.u16();
    std::vector<std::uint32_t> offsets{first};
    for (std::size_t i = 1; i < first / 2U; ++i) {
        offsets.push_back(offsetsIn.u16());
    }
    font.glyphs = readGlyphs(table, offsets, table.size(), in);
    return font;
}

Font readFont2(BitReader& in, int tagCode) {
    Font font;
    const std::uint8_t flags = in.u8();
    const bool hasLayout = (flags & 0x80) != 0;
    const bool wideOffsets = (flags & 0x08) != 0;
    const bool wideCodes = (flags & 0x04) != 0;
    font.italic = (flags & 0x02) != 0;
    font.bold = (flags & 0x01) != 0;
    if (tagCode == code::DefineFont3) {
        font.emSquare = 20480.0;
    }
    in.u8();  // language
    font.name = trimmedName(in.bytes(in.u8()));
    const std::uint16_t count = in.u16();
    if (count == 0) {
        return font;  // the system supplies the glyphs; movies often store nothing more
    }
    const std::span<const std::uint8_t> table = in.rest();
    BitReader body(table, in.what());
    std::vector<std::uint32_t> offsets(count);
    for (auto& offset : offsets) {
        offset = wideOffsets ? body.u32() : body.u16();
    }
    const std::uint32_t codeTable = wideOffsets ? body.u32() : body.u16();
    if (codeTable > table.size()) {
        in.fail("code table lies outside the font");
    }
    font.glyphs = readGlyphs(table, offsets, codeTable, in);
    BitReader after(table.subspan(codeTable), in.what());
    for (Glyph& glyph : font.glyphs) {
        glyph.code = wideCodes ? after.u16() : after.u8();
    }
    indexCodes(font);
    if (!hasLayout) {
        return font;
    }
    font.ascent = after.u16();
    font.descent = after.u16();
    font.leading = after.s16();
    for (Glyph& glyph : font.glyphs) {
        glyph.advance = after.s16();
    }
    try {
        for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
            after.rect();  // glyph bounds: layout needs only the advances
        }
        const std::uint16_t pairs = after.u16();
        for (std::uint16_t i = 0; i < pairs; ++i) {
            const std::uint64_t first = wideCodes ? after.u16() : after.u8();
            const std::uint64_t second = wideCodes ? after.u16() : after.u8();
            font.kerning[(first << 32) | second] = after.s16();
        }
    } catch (const ParseError&) {
        // Movies often cut the table short; the pairs read so far still apply.
    }
    return font;
}

}  // namespace

const Glyph* Font::glyphFor(char32_t code) const {
    const auto it = byCode.find(code);
    return it == byCode.end() ? nullptr : &glyphs[it->second];
}

Font readFont(BitReader& in, int tagCode) { return tagCode == code::DefineFont ? readFont1(in) : readFont2(in, tagCode); }

void readFontInfo(BitReader& in, int tagCode, Font& font) {
    font.name = trimmedName(in.bytes(in.u8()));
    const std::uint8_t flags = in.u8();
    font.italic = (flags & 0x04) != 0;
    font.bold = (flags & 0x02) != 0;
    const bool wideCodes = tagCode == code::DefineFontInfo2 || (flags & 0x01) != 0;
    if (tagCode == code::DefineFontInfo2) {
        in.u8();  // language
    }
    // A table cut short gives codes to the glyphs it reaches.
    for (Glyph& glyph : font.glyphs) {
        if (in.remaining() < (wideCodes ? 2U : 1U)) {
            break;
        }
        glyph.code = wideCodes ? in.u16() : in.u8();
    }
    indexCodes(font);
}

}  // namespace lumigrab::swf
