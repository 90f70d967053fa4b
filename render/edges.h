// How the edges of shapes and glyphs meet the pixel grid.
#pragma once

namespace lumigrab::render {

// Smooth edges are anti-aliased: what people want to look at. Crisp edges ink a pixel when its
// centre is inside, the way reference renderings of players without anti-aliasing are made.
enum class Edges { Smooth, Crisp };

}  // namespace lumigrab::render
