// Small movies for runs with the real renderer.
#pragma once

#include "swf_writer.h"

#include <cstdint>

namespace lumigrab::batch::testing {

// 100 x 50 pixels on red; frame 1 adds a blue 50 x 50 square on the left half.
lumigrab::testing::ByteVector squareMovie();

// A `width` x `height` pixel movie on `background` with a disc of `disc` in its middle on
// every frame from 1 on.
lumigrab::testing::ByteVector discMovie(int width, int height, std::uint32_t background,
                                        std::uint32_t disc);

}  // namespace lumigrab::batch::testing
