// Draws a display tree with cairo. Every display object goes through paintObject, the one
// place where layers (blend modes, filters, cached bitmaps) wrap what an object draws.
#pragma once

#include "render/layers/blend_layer.h"
#include "character_cache.h"
#include "player/display_list.h"
#include "edges.h"

#include <cairo.h>

namespace lumigrab::render {

// Work one frame may take: an object drawn, a path element, a glyph each count one. A movie
// that asks for more gets a RenderError instead of a long wait.
inline constexpr std::size_t kMaxFrameWork = 20'000'000;

class StagePainter {
public:
    StagePainter(cairo_t* cr, CharacterCache& cache, Edges edges);

    // `toDevice` maps the list's coordinates (twips) to pixels.
    void paintList(const player::DisplayList& list, const swf::Matrix& toDevice, const swf::ColorTransform& color);
    // Draws a tree scripts built (its root is the stage) the same way.
    void paintTree(const player::DisplayObject& root, const swf::Matrix& toDevice, const swf::ColorTransform& color);

private:
    struct Context {
        swf::Matrix toDevice;
        swf::Matrix parentToDevice;  // of the timeline holding the object being drawn
        swf::ColorTransform color;
        double stageScale = 1.0;  // pixels per twip of the stage
        bool mask = false;        // drawing a clip shape: coverage only
        bool inLayer = false;     // inside a blend layer that alpha and erase act on
        int nesting = 0;
    };

    void paintRange(player::DisplayList::const_iterator from, player::DisplayList::const_iterator to, const Context& ctx);
    void paintObject(const player::DisplayObject& object, const Context& parent);
    void paintScrolled(const player::DisplayObject& object, const Context& placed);
    // Draws the object with `ctx` already mapping its content to the device.
    void paintPlaced(const player::DisplayObject& object, Context ctx);
    void paintContent(const player::DisplayObject& object, const Context& ctx);
    void paintCharacter(const player::DisplayObject& object, const Context& ctx);
    // Children of a script tree in index order; a child with a clip depth masks the timeline
    // children after it up to that depth.
    void paintChildren(const player::DisplayObject& object, const Context& ctx);
    void paintMasked(const player::DisplayObject& mask, std::size_t from, std::size_t to,
                     const player::DisplayObject& parent, const Context& ctx);
    void paintShape(const CompiledShape& shape, const Context& ctx);
    void paintBitmap(std::uint16_t id, const Context& ctx);
    void appendPath(const cairo_path_t* path, const Context& ctx);
    void paintFill(const CompiledFill& fill, bool nonZero, const Context& ctx);
    void paintLine(const CompiledLine& line, const Context& ctx);
    // Sets the cairo source for `style` with the path already in device space.
    bool setFillSource(const swf::FillStyle& style, const Context& ctx);

    // Counts `units` of work against kMaxFrameWork. Throws RenderError past it.
    void spend(std::size_t units);

    cairo_t* cr_;
    CharacterCache* cache_;
    Edges edges_;
    cairo_antialias_t shapeEdges_;
    std::size_t work_ = 0;
    LayerBudget layers_;
};

}  // namespace lumigrab::render
