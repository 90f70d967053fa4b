// A shape's edges regrouped for drawing: closed outlines per fill style and strokes per line
// style. The edges of a fill arrive in any order and direction (fill 0 on the left, fill 1 on
// the right); here they are turned to run with the fill and chained into outlines.
#pragma once

#include "swf/shape.h"

#include <cstdint>
#include <vector>

namespace lumigrab::render {

struct Segment {
    swf::Point from;
    swf::Point control;
    swf::Point to;
    bool curved = false;
};

// Segments in drawing order; a new outline starts wherever one segment's end is not the
// next one's start.
using SegmentRun = std::vector<Segment>;

struct GroupContours {
    std::vector<SegmentRun> fills;  // index = fill style - 1
    std::vector<SegmentRun> lines;  // index = line style - 1
};

GroupContours buildContours(const swf::StyleGroup& group);

}  // namespace lumigrab::render
