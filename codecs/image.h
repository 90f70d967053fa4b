// A rendered picture in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace lumigrab::codecs {

// Premultiplied ARGB32 pixels (0xAARRGGBB in native byte order), rows top-down, no padding:
// the layout cairo renders into and QImage::Format_ARGB32_Premultiplied reads.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width * height

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace lumigrab::codecs
