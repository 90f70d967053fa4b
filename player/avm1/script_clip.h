// Display objects as scripts reach them: found by path, and their numeric display properties
// (_x, _y, _xscale, _yscale, _rotation, _alpha, _width, _height and the frame counts) read
// and written.
#pragma once

#include "player/display_bounds.h"
#include "player/display_list.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumigrab::player::avm1 {

// Scripts measure in pixels; movies place in twips.
using swf::kTwipsPerPixel;

// Pixels as twips, within what a movie's own coordinates can hold; 0 when not finite.
inline std::int32_t toTwips(double pixels) {
    return std::isfinite(pixels)
               ? static_cast<std::int32_t>(std::clamp(std::round(pixels * kTwipsPerPixel), -1e9, 1e9))
               : 0;
}

// A display object found by path: its timeline (sprites and the main one), the object itself
// (none for the main timeline) and the list of its children (sprites and buttons).
struct Clip {
    TimelinePlayer* timeline = nullptr;
    DisplayObject* object = nullptr;
    DisplayList* list = nullptr;
};

std::optional<Clip> resolve(TimelinePlayer& root, const DisplayPath& path);

// The object's text field character, if it is one.
const swf::EditText* fieldOf(const DisplayObject* o);

// The box the clip covers in its parent: for the main timeline, all it shows. `visited`
// counts the objects measured, for the caller's budget.
std::optional<Box> measure(const Clip& clip, const TimelinePlayer& root, std::size_t& visited);

// A numeric display property by name, in the units scripts use (pixels, percent, degrees,
// frames from 1); none when `name` is not one of them.
std::optional<double> numericProperty(const Clip& clip, const std::string& name, const TimelinePlayer& root,
                                      std::size_t& visited);

// Sets one; false when `name` is not one of them. A value that is not finite changes
// nothing; the main timeline takes its own placement. Placements stay within
// what a movie's own matrix fields hold, and the object leaves the timeline's control of
// its matrix and colour.
bool setNumericProperty(const Clip& clip, const std::string& name, double value, const TimelinePlayer& root,
                        std::size_t& visited);

}  // namespace lumigrab::player::avm1
