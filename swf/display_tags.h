// Tags that change a display list: PlaceObject 1-3 and RemoveObject 1-2.
#pragma once

#include "action.h"
#include "geometry.h"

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

// A filter of PlaceObject3, kept as read for the layers that draw them.
struct Filter {
    std::uint8_t type = 0;  // 0 drop shadow .. 7 gradient bevel
    std::vector<std::uint8_t> data;
};

// A script a placed sprite runs on its own events: once when placed (load), every tick
// (enterFrame). Events that need a mouse or keyboard are not kept.
struct ClipAction {
    bool load = false;
    bool enterFrame = false;
    ActionList actions;
};
using ClipActions = std::shared_ptr<const std::vector<ClipAction>>;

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

struct RemoveObject {
    std::uint16_t depth = 0;
};

using DisplayTag = std::variant<PlaceObject, RemoveObject>;

// What one frame of a timeline does to its display list, in tag order, and the scripts that
// run once the frame is shown.
struct Frame {
    std::vector<DisplayTag> tags;
    std::vector<ActionList> scripts;
    // DoInitAction: run once, before the frame's own scripts, the first time it is reached.
    std::vector<ActionList> initScripts;
};

struct Timeline {
    std::vector<Frame> frames;  // at least one
    std::map<std::string, int> labels;  // frame labels in lower case (scripts match any case) -> frame
};

}  // namespace lumigrab::swf
