/*
 * Reads a static-text body into records. Font, colour, offsets and height are carried in one state
 * record from one text record to the next, and each record copies that state before its glyphs are
 * read. The pen's x moves on by every advance, so a record that sets no x continues where the last
 * one stopped.
 */
#include "bit_reader.h"
#include "limits.h"
#include "tag_codes.h"
#include "text.h"

#include <string>

namespace lumigrab::swf {

StaticText readStaticText(BitReader& in, int tagCode) {
    StaticText text;
    text.bounds = in.rect();
    text.matrix = in.matrix();
    const unsigned glyphBits = in.u8();
    const unsigned advanceBits = in.u8();
    // Index and advance are stored in 32-bit fields, so wider bit fields cannot be held.
    if (glyphBits > 32 || advanceBits > 32) {
        in.fail("glyph or advance fields wider than 32 bits");
    }
    TextRecord state;
    std::size_t glyphCount = 0;
    // The records end at a zero flags byte, or at the end of the data when that byte is missing.
    while (!in.atEnd()) {
        const std::uint8_t flags = in.u8();
        if (flags == 0) {
            break;
        }
        if ((flags & 0x08) != 0) {
            state.fontId = in.u16();
        }
        if ((flags & 0x04) != 0) {
            state.color = tagCode == code::DefineText2 ? in.rgba() : in.rgb();
        }
        const bool newX = (flags & 0x01) != 0;
        const bool newY = (flags & 0x02) != 0;
        if (newX) {
            state.x = in.s16();
        }
        if (newY) {
            state.y = in.s16();
        }
        // Height comes after the offsets but is tied to the font bit, so a record without a new
        // font keeps the last height.
        if ((flags & 0x08) != 0) {
            state.height = in.u16();
        }
        TextRecord record = state;
        record.glyphs.resize(in.u8());
        glyphCount += record.glyphs.size();
        // The running total is checked before the glyphs are read, so the read stops at the first
        // record that passes the limit.
        if (glyphCount > kMaxTextGlyphs) {
            in.fail("more than " + std::to_string(kMaxTextGlyphs) + " glyphs in one text (limit)");
        }
        for (GlyphEntry& glyph : record.glyphs) {
            glyph.index = in.ub(glyphBits);
            glyph.advance = in.sb(advanceBits);
        }
        // Each record's glyph bits are padded, so the next flags byte starts on a byte boundary.
        in.align();
        // The next record starts where this one's pen stopped unless it moves it.
        for (const GlyphEntry& glyph : record.glyphs) {
            state.x += glyph.advance;
        }
        text.records.push_back(std::move(record));
    }
    return text;
}

}  // namespace lumigrab::swf
