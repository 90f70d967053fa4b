// The painter BitmapData's draw and applyFilter go through (player/bitmap/bitmap_painter.h):
// cairo and the layers' filters working on pixel stores.
#pragma once

#include "character_cache.h"
#include "edges.h"
#include "player/bitmap/bitmap_painter.h"

namespace lumigrab::render {

class BitmapDrawing final : public player::bitmap::BitmapPainter {
public:
    // `cache` holds the movie's characters that drawn objects show; it must outlive this.
    explicit BitmapDrawing(CharacterCache& cache, Edges edges = Edges::Smooth) : cache_(&cache), edges_(edges) {}

    void drawObject(player::bitmap::PixelStore& target, const player::DisplayObject& source,
                    const player::bitmap::DrawOptions& options) override;
    void drawStore(player::bitmap::PixelStore& target, const player::bitmap::PixelStore& source,
                   const player::bitmap::DrawOptions& options) override;
    void applyFilter(player::bitmap::PixelStore& target, const player::bitmap::PixelStore& source,
                     player::bitmap::IntRect sourceRect, player::bitmap::IntPoint dest,
                     const swf::Filter& filter) override;
    player::bitmap::IntRect filterRect(player::bitmap::IntRect sourceRect, const swf::Filter& filter) override;

private:
    CharacterCache* cache_;
    Edges edges_;
};

}  // namespace lumigrab::render
