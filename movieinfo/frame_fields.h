// The header fields after the file length: frame rectangle, frame rate and frame count.
#pragma once

#include "swf/bit_reader.h"

#include <cstdint>

namespace lumigrab::movieinfo {

struct FrameFields {
    std::int32_t xMin = 0;  // twips, signed n-bit fields
    std::int32_t xMax = 0;
    std::int32_t yMin = 0;
    std::int32_t yMax = 0;
    std::uint8_t rateFraction = 0;  // 256ths
    std::uint8_t rateInteger = 0;
    std::uint16_t frameCount = 0;
};

// Reads from the rectangle's first byte on, in file order. Throws swf::ParseError.
FrameFields readFrameFields(swf::BitReader& in);

}  // namespace lumigrab::movieinfo
