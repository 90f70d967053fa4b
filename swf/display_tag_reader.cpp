#include "tag_codes.h"
#include "tag_readers.h"

#include <algorithm>
#include <memory>
#include <string>

namespace lumigrab::swf {
namespace {

// The clip event records after the placement's other fields. A record cut short ends the
// list; what came before it is kept.
ClipActions readClipActions(BitReader& in, int version) {
    auto actions = std::make_shared<std::vector<ClipAction>>();
    const unsigned flagBytes = version >= 6 ? 4 : 2;
    try {
        in.u16();            // reserved
        in.bytes(flagBytes);  // every event used
        while (in.remaining() >= flagBytes) {
            const auto flags = in.bytes(flagBytes);
            if (std::all_of(flags.begin(), flags.end(), [](std::uint8_t b) { return b == 0; })) {
                break;
            }
            const std::uint32_t size = in.u32();
            auto body = in.bytes(size);
            const bool keyPress = flagBytes == 4 && (flags[2] & 0x02) != 0;
            if (keyPress && !body.empty()) {
                body = body.subspan(1);  // key code
            }
            ClipAction action;
            action.load = (flags[0] & 0x01) != 0;
            action.enterFrame = (flags[0] & 0x02) != 0;
            if (action.load || action.enterFrame) {
                action.actions = readActions(body);
                actions->push_back(std::move(action));
            }
        }
    } catch (const ParseError&) {
        // what was read stays
    }
    return actions->empty() ? nullptr : ClipActions(std::move(actions));
}

}  // namespace

namespace {

// Fills `p` field by field, so that a tag cut short keeps what came before the cut. `depthRead`
// turns true once the placement has a depth, the least a usable placement needs.
void readPlaceFields(BitReader& in, int tagCode, int version, PlaceObject& p, bool& depthRead) {
    if (tagCode == code::PlaceObject) {
        p.characterId = in.u16();
        p.depth = in.u16();
        depthRead = true;
        p.matrix = in.matrix();
        if (!in.atEnd()) {
            p.colorTransform = in.colorTransform(false);
        }
        return;
    }
    const std::uint8_t flags = in.u8();
    const std::uint8_t flags2 = tagCode == code::PlaceObject3 ? in.u8() : 0;
    p.move = (flags & 0x01) != 0;
    p.depth = in.u16();
    depthRead = true;
    // Only the class name flag brings a name: the image flag (a picture placed as a Bitmap)
    // comes with the character id alone, as compilers write it.
    if ((flags2 & 0x08) != 0) {
        in.string();  // class name: no script runs, so it changes nothing drawn
    }
    if ((flags & 0x02) != 0) {
        p.characterId = in.u16();
    }
    if ((flags & 0x04) != 0) {
        p.matrix = in.matrix();
    }
    if ((flags & 0x08) != 0) {
        p.colorTransform = in.colorTransform(true);
    }
    if ((flags & 0x10) != 0) {
        p.ratio = in.u16();
    }
    if ((flags & 0x20) != 0) {
        p.name = in.string();
    }
    if ((flags & 0x40) != 0) {
        p.clipDepth = in.u16();
    }
    if ((flags2 & 0x01) != 0) {
        p.filters.emplace();
        const std::uint8_t count = in.u8();
        for (int i = 0; i < count; ++i) {
            p.filters->push_back(readFilter(in));
        }
    }
    if ((flags2 & 0x02) != 0) {
        const std::uint8_t mode = in.u8();
        p.blendMode = mode >= 2 && mode <= 14 ? static_cast<BlendMode>(mode) : BlendMode::Normal;
    }
    if ((flags2 & 0x04) != 0) {
        p.cacheAsBitmap = in.atEnd() ? true : in.u8() != 0;
    }
    if ((flags2 & 0x20) != 0 && !in.atEnd()) {
        p.visible = in.u8() != 0;
    }
    if ((flags2 & 0x40) != 0 && in.remaining() >= 4) {
        p.backgroundColor = in.rgba();
    }
    if ((flags & 0x80) != 0 && (flags & 0x02) != 0) {
        p.clipActions = readClipActions(in, version);
    }
}

}  // namespace

PlaceObject readPlaceObject(BitReader& in, int tagCode, int version, bool& cutShort) {
    PlaceObject p;
    bool depthRead = false;
    try {
        readPlaceFields(in, tagCode, version, p, depthRead);
    } catch (const ParseError&) {
        // Players read a placement as far as it goes; the missing fields keep their defaults.
        if (!depthRead) {
            throw;
        }
        cutShort = true;
    }
    return p;
}

RemoveObject readRemoveObject(BitReader& in, int tagCode) {
    RemoveObject r;
    if (tagCode == code::RemoveObject) {
        in.u16();
    }
    r.depth = in.u16();
    return r;
}

}  // namespace lumigrab::swf
