// What a display object showing a pixel store holds: a Bitmap of either script language, a
// picture loaded beside the movie, a video frame. The object's origin is the store's top-left
// corner and one pixel of the store is one pixel (20 twips) of the object.
#pragma once

#include "pixel_store.h"

#include <memory>

namespace lumigrab::player::bitmap {

enum class PixelSnapping {
    Never,   // drawn where the matrix puts it
    Always,  // moved to the nearest whole pixel, whatever the matrix
    Auto,    // moved to the nearest whole pixel when neither turned, skewed nor scaled
};

struct BitmapView {
    // Shared with the scripts that change it; null shows nothing.
    std::shared_ptr<PixelStore> pixels;
    bool smoothing = false;
    PixelSnapping snapping = PixelSnapping::Auto;
};

}  // namespace lumigrab::player::bitmap
