// How much of its own coordinate space a display object covers, as scripts measure it
// (_width, _height).
#pragma once

#include "display_list.h"

#include <cstddef>
#include <optional>

namespace lumigrab::player {

struct Box {  // twips
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
};

// The box of `box` after `m`: the smallest upright box holding its four corners.
Box transformed(const Box& box, const swf::Matrix& m);

// The object's content in its own coordinates, before its matrix; none when it shows nothing.
// `visited` counts the display objects looked at, for callers that budget their work.
std::optional<Box> contentBounds(const DisplayObject& object, std::size_t& visited);

// What the object shows itself (character, drawing, a sprite's timeline), without the
// children a script tree gives it.
std::optional<Box> ownBounds(const DisplayObject& object, std::size_t& visited);

// The object as its parent sees it: its content (or its scroll rectangle) through its matrix.
std::optional<Box> boundsInParent(const DisplayObject& object, std::size_t& visited);

}  // namespace lumigrab::player
