// Where an object can draw, in device pixels: the rectangle a layer for its filters needs,
// before the filters' reach is added.
#pragma once

#include "player/display_list.h"

#include <optional>

namespace lumigrab::render {

struct DeviceBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The object's bounds under `toDevice` (which already holds the object's own matrix); none when
// it draws nothing.
std::optional<DeviceBox> deviceBounds(const player::DisplayObject& object, const swf::Matrix& toDevice);

}  // namespace lumigrab::render
