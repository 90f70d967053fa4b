// What duplicateMovieClip copies from the original to its duplicate.
#pragma once

#include "player/display_list.h"

namespace lumigrab::player::avm1 {

// The whole placement but the name it is given, and whether scripts moved it; not the
// playhead.
void copyLook(DisplayObject& to, const DisplayObject& from);

}  // namespace lumigrab::player::avm1
