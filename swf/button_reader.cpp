/*
 * Reads the character records of a button tag into a Button, keeping only those shown in the up
 * state. DefineButton2 first has two header bytes fields to skip, and each of its records also
 * carries a colour transform and, when its flags say so, filters and a blend mode. A zero flag
 * byte ends the list.
 */
#include "tag_codes.h"
#include "tag_readers.h"

namespace lumigrab::swf {

Button readButton(BitReader& in, int tagCode) {
    Button button;
    if (tagCode == code::DefineButton2) {
        in.u8();   // track as menu
        in.u16();  // offset of the actions, which never run here
    }
    while (true) {
        const std::uint8_t flags = in.u8();
        if (flags == 0) {
            return button;
        }
        ButtonRecord record;
        record.characterId = in.u16();
        record.depth = in.u16();
        record.placement.matrix = in.matrix();
        if (tagCode == code::DefineButton2) {
            record.placement.colorTransform = in.colorTransform(true);
            if ((flags & 0x10) != 0) {
                record.placement.filters = readFilterList(in);
            }
            if ((flags & 0x20) != 0) {
                const std::uint8_t mode = in.u8();
                // Codes outside 2..14, 0 and 1 among them, fall back to Normal, so the cast only
                // makes values the enum names.
                record.placement.blendMode = mode >= 2 && mode <= 14 ? static_cast<BlendMode>(mode) : BlendMode::Normal;
            }
        }
        // Records for other states are still read through, so the reader stays on the next
        // record's flag byte.
        if ((flags & 0x01) != 0) {
            button.upState.push_back(std::move(record));
        }
    }
}

}  // namespace lumigrab::swf
