// The plain values a movie is read into: its header, characters and main timeline.
#pragma once

#include "abc/abc.h"
#include "codecs/bitmap.h"
#include "display_tags.h"
#include "edit_text.h"
#include "font.h"
#include "movie.h"
#include "shape.h"
#include "sound.h"
#include "text.h"
#include "video.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace lumigrab::swf {

struct Sprite {
    Timeline timeline;
};

// A button's character in its up state, placed as a PlaceObject places one (matrix, colour,
// blend mode and filters are what a record can set).
struct ButtonRecord {
    std::uint16_t characterId = 0;
    std::uint16_t depth = 0;
    Placement placement;
};

struct Button {
    std::vector<ButtonRecord> upState;  // by depth as the tag lists them
};

using Character = std::variant<Shape, MorphShape, Sprite, Button, std::shared_ptr<const codecs::Bitmap>, Font, StaticText,
                               EditText, VideoStream, Sound>;

struct Movie {
    MovieHeader header;
    std::optional<Rgba> background;
    std::unordered_map<std::uint16_t, Character> characters;
    Timeline timeline;
    // Characters by the names the movie exports them under, for scripts that attach them.
    std::map<std::string, std::uint16_t> exports;
    // What reading repaired, as players repair it: tags cut short, characters left out ...
    std::vector<std::string> repairs;
    // ActionScript 3 blocks in the order the main timeline gives them, and the classes linked
    // to characters.
    std::vector<abc::AbcTag> abc;
    std::vector<abc::SymbolClass> symbolClasses;
    // DefineBinaryData's bytes by character id, for the byte array classes linked to them.
    std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> binaryData;
    // The folder of the file the movie was read from, where the files it loads sit; empty
    // for a movie read from memory, which loads none.
    std::filesystem::path folder;

    const Character* find(std::uint16_t id) const {
        const auto it = characters.find(id);
        return it == characters.end() ? nullptr : &it->second;
    }
};

}  // namespace lumigrab::swf
