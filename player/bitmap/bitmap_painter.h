// What the BitmapData methods that paint ask of a painter: draw, applyFilter and
// generateFilterRect. player/ draws nothing itself; render/ implements this and the playback is
// handed one (Playback::setBitmapPainter). Without one those methods leave the pixels alone.
#pragma once

#include "pixel_store.h"

#include "swf/display_tags.h"
#include "swf/filter.h"

#include <optional>

namespace lumigrab::player {
struct DisplayObject;
}

namespace lumigrab::player::bitmap {

// How draw puts its source on the target.
struct DrawOptions {
    swf::Matrix matrix;  // source pixels -> target pixels
    swf::ColorTransform color;
    swf::BlendMode blend = swf::BlendMode::Normal;
    std::optional<IntRect> clip;  // in target pixels
    bool smoothing = false;       // of bitmaps scaled or turned on the way
};

class BitmapPainter {
public:
    virtual ~BitmapPainter() = default;

    // Draws `source`'s content (its children, drawing and character, not its own placement)
    // onto `target`.
    virtual void drawObject(PixelStore& target, const DisplayObject& source, const DrawOptions& options) = 0;
    // Draws another store (or the target itself, read before it changes).
    virtual void drawStore(PixelStore& target, const PixelStore& source, const DrawOptions& options) = 0;
    // `filter` applied to `sourceRect` of `source`, the result written from `dest` on.
    virtual void applyFilter(PixelStore& target, const PixelStore& source, IntRect sourceRect, IntPoint dest,
                             const swf::Filter& filter) = 0;
    // The rectangle `filter` makes of `sourceRect`: what it may reach around it.
    virtual IntRect filterRect(IntRect sourceRect, const swf::Filter& filter) = 0;
};

}  // namespace lumigrab::player::bitmap
