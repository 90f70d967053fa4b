// A small animated movie built in code: the screenshot and the preview benchmark show it.
#pragma once

#include "swf_writer.h"

namespace lumigrab::demo {

// 550 x 400 pixels at 24 frames a second, 48 frames: a sky, a sun, a field, a house and a
// red box that drives across.
testing::SwfWriter demoMovie();

}  // namespace lumigrab::demo
