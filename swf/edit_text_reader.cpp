/*
 * Reads the body of a DefineEditText tag, after the id, into an EditText: a box, two flag bytes,
 * then optional fields present only when their flag is set. The reads must follow the tag's field
 * order, since each field starts where the one before it ended; fields the flags leave out keep
 * the defaults EditText declares.
 */
#include "bit_reader.h"
#include "edit_text.h"

#include <algorithm>

namespace lumigrab::swf {

EditText readEditText(BitReader& in) {
    EditText t;
    t.bounds = in.rect();
    const std::uint8_t flags = in.u8();
    const std::uint8_t flags2 = in.u8();
    const bool hasText = (flags & 0x80) != 0;
    t.wordWrap = (flags & 0x40) != 0;
    t.multiline = (flags & 0x20) != 0;
    t.password = (flags & 0x10) != 0;
    const bool hasColor = (flags & 0x04) != 0;
    const bool hasMaxLength = (flags & 0x02) != 0;
    const bool hasFont = (flags & 0x01) != 0;
    const bool hasFontClass = (flags2 & 0x80) != 0;
    t.autoSize = (flags2 & 0x40) != 0;
    const bool hasLayout = (flags2 & 0x20) != 0;
    t.border = (flags2 & 0x08) != 0;
    t.html = (flags2 & 0x02) != 0;
    t.useOutlines = (flags2 & 0x01) != 0;
    if (hasFont) {
        t.fontId = in.u16();
    }
    if (hasFontClass) {
        t.fontClass = in.string();
    }
    // The height comes with either a font id or a font class; with neither, the 240-twip default
    // stays.
    if (hasFont || hasFontClass) {
        t.fontHeight = in.u16();
    }
    if (hasColor) {
        t.color = in.rgba();
    }
    if (hasMaxLength) {
        t.maxLength = in.u16();
    }
    if (hasLayout) {
        // Codes above 3 become Justify, so the cast stays inside the enum: a stored 7 reads as 3.
        t.align = static_cast<TextAlign>(std::min<std::uint8_t>(in.u8(), 3));
        t.leftMargin = in.u16();
        t.rightMargin = in.u16();
        // Indent and leading are signed; the two margins are unsigned.
        t.indent = in.s16();
        t.leading = in.s16();
    }
    // Unlike the fields above, the variable name is read whatever the flags say.
    t.variableName = in.string();
    if (hasText) {
        t.initialText = in.string();
    }
    return t;
}

}  // namespace lumigrab::swf
