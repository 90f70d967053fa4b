// The layer an object draws into when its blend mode or filters need one: an image surface
// over the object's bounds grown by the filters' reach, within what the parent can show; on
// composite the filters run on the pixels the object inked plus their reach, and the result
// is blended onto the parent.
#pragma once

#include "render/cairo_owners.h"
#include "player/display_list.h"
#include "swf/filter.h"

#include <span>
#include <vector>

namespace lumigrab::render {

// Passes over layer pixels that the layers of one frame may take, counted apart for layers
// with filters and for those without, so that filters that use up their share never cost a
// later blend layer its place. Each share grows with the picture, so that a large picture keeps its
// filters while a small picture of a hostile movie stays cheap to draw.
class LayerBudget {
public:
    // `pictureArea` is the frame's size in pixels.
    explicit LayerBudget(double pictureArea);
    // Takes `work` for a layer with filters when that much is left; takes nothing and says
    // false otherwise.
    bool takeForFilters(double work);
    // Takes `work` for a layer without filters; throws RenderError, naming the limit, when it
    // is not left.
    void takeForLayer(double work);

private:
    double filtersLeft_;
    double layersLeft_;
};

// Whether `object` draws through a layer of its own.
bool needsLayer(const player::DisplayObject& object);
// Blend modes other than normal make a layer that alpha and erase children act on.
bool makesBlendLayer(const player::DisplayObject& object);

class ObjectLayer {
public:
    // `filterScale` is device pixels per stage pixel; `insideLayer` says whether a blend
    // layer encloses the object, without which alpha and erase have nothing to act on. The
    // layer's work is taken from `budget`: filters that do not fit are left out.
    ObjectLayer(cairo_t* parent, const player::DisplayObject& object, const swf::Matrix& toDevice, double filterScale,
                bool insideLayer, LayerBudget& budget);

    // False when nothing of the object can show: the content need not be drawn.
    bool active() const { return cr_ != nullptr; }
    // Where the object's content draws, in the parent's device coordinates.
    cairo_t* cairo() const { return cr_.get(); }
    // Where the object draws what it covers, opaque, when its blend mode is alpha: players
    // apply an alpha object only to the pixels its shapes cover and leave the rest of the
    // parent as it is. Null for other modes.
    cairo_t* coverage();
    // Runs the filters and blends the layer onto the parent.
    void composite();

private:
    cairo_t* parent_;
    swf::BlendMode mode_;
    std::span<const swf::Filter> filters_;  // the object's, which outlives its layer
    double scale_;
    int reach_ = 0;
    int x0_ = 0;  // device position of the surface's first pixel
    int y0_ = 0;
    SurfacePtr surface_;
    CairoPtr cr_;
    SurfacePtr coverage_;
    CairoPtr coverageCr_;
};

}  // namespace lumigrab::render
