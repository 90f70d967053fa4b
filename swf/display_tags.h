// Tags that change a display list: PlaceObject 1-3 and RemoveObject 1-2.
#pragma once

#include "action.h"
#include "filter.h"
#include "geometry.h"
#include "sound.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lumigrab::swf {

enum class BlendMode : std::uint8_t {
    Normal = 1, Layer, Multiply, Screen, Lighten, Darken, Difference, Add, Subtract, Invert,
    Alpha, Erase, Overlay, Hardlight
};

// A script a placed sprite runs on its own events: once when placed (load), every tick
// (enterFrame). Events that need a mouse or keyboard are not kept.
struct ClipAction {
    bool load = false;
    bool enterFrame = false;
    ActionList actions;
};
using ClipActions = std::shared_ptr<const std::vector<ClipAction>>;

// What a placement gives the object it places, every field at its value: the state a display
// object starts from and what a PlaceObject tag changes. It lives beside the tag because it is
// what the movie says; button records carry one whole, and the player copies it as one value
// (a move that swaps the character, a duplicated clip, a timeline back at its first frame), so
// that a field added here reaches each of them. apply() names every field: adding one without
// saying how a tag sets it does not compile.
struct Placement {
    Matrix matrix;
    ColorTransform colorTransform;
    std::uint16_t ratio = 0;
    std::uint16_t clipDepth = 0;  // masks the objects above it up to this depth
    std::string name;
    BlendMode blendMode = BlendMode::Normal;
    std::vector<Filter> filters;
    bool cacheAsBitmap = false;
    std::optional<Rgba> opaqueBackground;  // fills the cached bitmap's box
    bool visible = true;
    ClipActions clipActions;  // the placed sprite's own event scripts; null when none
};

// A PlaceObject tag: each field it carries, absent when the tag leaves it as it was.
struct PlaceObject {
    std::uint16_t depth = 0;
    bool move = false;  // changes the object at `depth` instead of placing a new one
    std::optional<std::uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;
    std::optional<std::uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<std::uint16_t> clipDepth;
    std::optional<BlendMode> blendMode;
    std::optional<std::vector<Filter>> filters;
    std::optional<bool> cacheAsBitmap;
    std::optional<bool> visible;
    std::optional<Rgba> backgroundColor;
    ClipActions clipActions;  // null when none
};

// Sets on `to` the fields `tag` carries, but not event scripts: those come only with a new
// object, and a move leaves those the object was placed with.
void apply(const PlaceObject& tag, Placement& to);

// The placement of an object `tag` puts new on a depth, its event scripts included.
Placement placementOf(const PlaceObject& tag);

struct RemoveObject {
    std::uint16_t depth = 0;
};

using DisplayTag = std::variant<PlaceObject, RemoveObject>;

// What one frame of a timeline does to its display list, in tag order, and the scripts that
// run once the frame is shown.
struct Frame {
    std::vector<DisplayTag> tags;
    std::vector<ActionList> scripts;
    std::vector<StartSound> sounds;  // started (or stopped) as the frame is shown
    std::optional<SoundStreamBlock> streamBlock;
    // DoInitAction: run once, before the frame's own scripts, the first time it is reached.
    std::vector<ActionList> initScripts;
};

struct Timeline {
    std::vector<Frame> frames;  // at least one
    std::map<std::string, int> labels;  // frame labels in lower case (scripts match any case) -> frame
    std::optional<SoundStreamHead> streamHead;
};

}  // namespace lumigrab::swf
