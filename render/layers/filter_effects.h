// The pixel work of filters on a layer: premultiplied ARGB32 pixels as cairo keeps them.
#pragma once

#include "swf/filter.h"

#include <cstdint>
#include <vector>

namespace lumigrab::render {

struct LayerPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // premultiplied, row by row
};

// Pixels a filter may reach beyond the object on each side; `scale` is device pixels per
// stage pixel, which filter sizes are given in.
int filterReach(const swf::Filter& filter, double scale);

// Work per pixel of a filter, in passes over a plane, for a layer to weigh what it may spend.
double filterCost(const swf::Filter& filter);

// Applies one filter in place; the layer already holds the reach as transparent margin.
void applyFilter(LayerPixels& layer, const swf::Filter& filter, double scale);

// Box blur of one plane, `passes` times, box widths in pixels; the outside counts as zero.
void boxBlur(std::vector<float>& plane, int width, int height, double boxX, double boxY, int passes);

}  // namespace lumigrab::render
