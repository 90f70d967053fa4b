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

    // `toDevice` maps the list's coordinates (twips) to pixels. The first list painted is the
    // main timeline's, where the masks scripts set are found by their paths.
    void paintList(const player::DisplayList& list, const swf::Matrix& toDevice, const swf::ColorTransform& color);
    // Draws what `object` shows (its children, drawing or character) without its own
    // placement, as BitmapData.draw takes a display object.
    void paintContentOf(const player::DisplayObject& object, const swf::Matrix& toDevice,
                        const swf::ColorTransform& color);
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
        // The object being drawn without its script's mask, into the group that mask cuts.
        const player::DisplayObject* masking = nullptr;
    };

    // Draws what `paintContent` paints where `mask`, drawn with `maskCtx`, covers.
    template <typename PaintContent>
    void paintThroughMask(const PaintContent& paintContent, const player::DisplayObject& mask, const Context& maskCtx);
    void paintRange(player::DisplayList::const_iterator from, player::DisplayList::const_iterator to, const Context& ctx);
    void paintObject(const player::DisplayObject& object, const Context& parent);
    // Paints `object` through the mask an ActionScript 1/2 script gave it (setMask), when
    // that mask is still there.
    bool paintPathMasked(const player::DisplayObject& object, const Context& parent);
    void paintScrolled(const player::DisplayObject& object, const Context& placed);
    // Paints `object` through the mask an ActionScript 3 script gave it (mask).
    void paintScriptMasked(const player::DisplayObject& object, const Context& placed);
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

    // A bitmap fill of a script's drawing, from the store its style names.
    bool setStoreSource(const swf::FillStyle& style, const Context& ctx);

    // Counts `units` of work against kMaxFrameWork. Throws RenderError past it.
    void spend(std::size_t units);

    cairo_t* cr_;
    CharacterCache* cache_;
    // While a script's drawing is painted: the stores its bitmap fills name by index.
    const std::vector<std::shared_ptr<player::bitmap::PixelStore>>* drawingBitmaps_ = nullptr;
    Edges edges_;
    cairo_antialias_t shapeEdges_;
    std::size_t work_ = 0;
    swf::Matrix stageToDevice_;  // of the stage being drawn: the script tree or the main timeline
    LayerBudget layers_;
    const player::DisplayList* stage_ = nullptr;
};

}  // namespace lumigrab::render
