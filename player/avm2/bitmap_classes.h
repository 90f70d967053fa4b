// flash.display.BitmapData, BitmapDataChannel and the flash.filters classes of ActionScript 3
// (bitmap_classes.cpp).
#pragma once

#include "machine.h"

#include "player/bitmap/pixel_store.h"
#include "swf/filter.h"

#include <memory>
#include <optional>

namespace lumigrab::player::avm2 {

// Defines the classes; called once from the machine's list of installs.
void installBitmapClasses(Machine& vm);

// The filter a flash.filters object stands for (its public properties read now); none for
// anything else. What DisplayObject.filters and applyFilter take.
std::optional<swf::Filter> filterOf(Machine& vm, Value v);

// The pixels of a BitmapData (null for anything else, or one disposed): what a Bitmap shows.
std::shared_ptr<bitmap::PixelStore> pixelStoreOf(Value v);

}  // namespace lumigrab::player::avm2
