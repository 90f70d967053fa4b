// Glyph outlines of the movie's embedded fonts turned once into cairo paths.
#pragma once

#include "render/cairo_owners.h"
#include "swf/font.h"

#include <cstdint>
#include <unordered_map>

namespace lumigrab::render {

class GlyphPaths {
public:
    GlyphPaths();

    // The outline of `glyph` of font `fontId` in glyph units (y down, baseline at 0), filled
    // even-odd. Null when the font has no such glyph.
    const cairo_path_t* path(std::uint16_t fontId, const swf::Font& font, std::uint32_t glyph);

private:
    SurfacePtr scratchSurface_;
    CairoPtr scratch_;
    std::unordered_map<std::uint64_t, PathPtr> paths_;
};

}  // namespace lumigrab::render
