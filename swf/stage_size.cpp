/*
 * Converts a frame rectangle in twips into a whole-pixel stage size.
 */
#include "movie.h"

#include <algorithm>

namespace lumigrab::swf {

PixelSize stageSize(const Rect& frame) {
    // The subtraction is done in 64 bits, so extreme bounds cannot overflow. An empty or inverted
    // side gives 0. Any positive side is truncated, but never below 1 pixel.
    const auto side = [](std::int32_t from, std::int32_t to) {
        const std::int64_t twips = std::int64_t{to} - from;
        return twips <= 0 ? 0 : std::max(1, static_cast<int>(static_cast<double>(twips) / kTwipsPerPixel));
    };
    return {side(frame.xMin, frame.xMax), side(frame.yMin, frame.yMax)};
}

}  // namespace lumigrab::swf
