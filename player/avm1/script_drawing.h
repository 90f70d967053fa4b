// The drawing methods scripts call on a sprite: clear, lineStyle, beginFill, endFill, moveTo,
// lineTo, curveTo. What they draw goes under the sprite's children.
#pragma once

#include "player/display_list.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lumigrab::player::avm1 {

// Edges and styles one sprite's drawing may hold.
inline constexpr std::size_t kMaxDrawingEdges = 100'000;
inline constexpr std::size_t kMaxDrawingStyles = 65'535;

enum class DrawResult {
    NotDrawing,  // `name` is no drawing method
    Done,
    Full,        // past the limits: nothing was added
};

// Applies drawing method `name` to `o` with `args` in pixels, colours as 0xRRGGBB and alpha in
// percent; NaN stands for an argument not given.
DrawResult draw(DisplayObject& o, const std::string& name, const std::vector<double>& args);

// Closes the open fill and begins `fill` (none: no fill) at the pen, as beginFill does with a
// colour; beginGradientFill's styles come this way.
DrawResult beginFill(DisplayObject& o, const std::optional<swf::FillStyle>& fill);

}  // namespace lumigrab::player::avm1
