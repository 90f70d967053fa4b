// flash.geom: Point, Rectangle, Matrix and ColorTransform, with the conversions between them
// and the player's values that other classes use. Their fields are plain slots, read and
// written by scripts as numbers; the conversions read them as scripts left them.
#pragma once

#include "player/avm2/machine.h"

#include "swf/geometry.h"

#include <array>

namespace lumigrab::player::avm2::geom {

void installGeom(Machine& vm);
void installVector3D(Machine& vm);

// A Vector3D's x, y, z and w, and a new Vector3D of them.
std::array<double, 4> toVector3D(Machine& vm, Value vector);
Value fromVector3D(Machine& vm, const std::array<double, 4>& v);

// Script values in pixels; swf::Matrix translation in twips (tx * 20), as the player keeps it.
swf::Matrix toMatrix(Machine& vm, Value matrix);
Value fromMatrix(Machine& vm, const swf::Matrix& m);
// Multipliers as they are; offsets in 0..255 colour units on both sides.
swf::ColorTransform toColorTransform(Machine& vm, Value colorTransform);
Value fromColorTransform(Machine& vm, const swf::ColorTransform& c);

struct PointValue {
    double x = 0, y = 0;
};
struct RectValue {
    double x = 0, y = 0, width = 0, height = 0;
};
PointValue toPoint(Machine& vm, Value point);
Value fromPoint(Machine& vm, PointValue p);
RectValue toRect(Machine& vm, Value rectangle);
Value fromRect(Machine& vm, RectValue r);

}  // namespace lumigrab::player::avm2::geom
