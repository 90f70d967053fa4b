// The layer an object draws into when its blend mode or filters need one: an image surface
// over the object's bounds grown by the filters' reach, within what the parent can show; on
// composite the filters run on the pixels the object inked plus their reach, and the result
// is blended onto the parent.
#pragma once

#include "cairo_owners.h"
#include "display_list.h"
#include "swf/filter.h"

#include <vector>

namespace lumigrab::render {

// Whether `object` draws through a layer of its own.
bool needsLayer(const DisplayObject& object);
// Blend modes other than normal make a layer that alpha and erase children act on.
bool makesBlendLayer(const DisplayObject& object);

class ObjectLayer {
public:
    // `filterScale` is device pixels per stage pixel; `insideLayer` says whether a blend
    // layer encloses the object, without which alpha and erase have nothing to act on.
    ObjectLayer(cairo_t* parent, const DisplayObject& object, const swf::Matrix& toDevice, double filterScale,
                bool insideLayer);

    // False when nothing of the object can show: the content need not be drawn.
    bool active() const { return cr_ != nullptr; }
    // Where the object's content draws, in the parent's device coordinates.
    cairo_t* cairo() const { return cr_.get(); }
    // Runs the filters and blends the layer onto the parent.
    void composite();

private:
    cairo_t* parent_;
    swf::BlendMode mode_;
    std::vector<swf::FilterValue> filters_;
    double scale_;
    int reach_ = 0;
    int x0_ = 0;  // device position of the surface's first pixel
    int y0_ = 0;
    SurfacePtr surface_;
    CairoPtr cr_;
};

}  // namespace lumigrab::render
