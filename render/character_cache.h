// Characters turned once into what cairo draws: outline paths per fill and line style, and
// image surfaces over the decoded bitmaps. One cache serves one movie.
#pragma once

#include "cairo_owners.h"
#include "render/text/device_font.h"
#include "render/text/text_glyphs.h"
#include "render/video/video_decoder.h"
#include "swf/movie_data.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lumigrab::render {

struct CompiledFill {
    const swf::FillStyle* style = nullptr;
    PathPtr path;  // twips, closed outlines
};

struct CompiledLine {
    const swf::LineStyle* style = nullptr;
    PathPtr path;  // twips, open runs; closed where a run ends at its start
};

struct CompiledGroup {
    std::vector<CompiledFill> fills;
    std::vector<CompiledLine> lines;
};

struct CompiledShape {
    // Morphs keep the interpolated shape their styles point into.
    std::unique_ptr<swf::Shape> ownShape;
    bool nonZeroWinding = false;
    std::vector<CompiledGroup> groups;
};

class CharacterCache {
public:
    explicit CharacterCache(const swf::Movie& movie);

    // Null when `id` names no shape.
    const CompiledShape* shape(std::uint16_t id);
    // A morph shape at `ratio` (0..65535).
    const CompiledShape* morph(std::uint16_t id, std::uint16_t ratio);
    // A shape that is no character (scripts' drawings), compiled for one use; it keeps the
    // shape its styles point into.
    CompiledShape compileOwned(swf::Shape shape);
    // Null when `id` names no bitmap. The surface reads the movie's pixels without copying.
    cairo_surface_t* bitmap(std::uint16_t id);

    const swf::Movie& movie() const { return *movie_; }
    GlyphPaths& glyphs() { return glyphs_; }
    DeviceFonts& deviceFonts() { return deviceFonts_; }
    VideoDecoders& videos() { return videos_; }

private:
    CompiledShape compile(const swf::Shape& shape);

    const swf::Movie* movie_;
    SurfacePtr scratchSurface_;
    CairoPtr scratch_;  // builds paths in twips
    std::unordered_map<std::uint16_t, CompiledShape> shapes_;
    std::unordered_map<std::uint32_t, CompiledShape> morphs_;
    std::unordered_map<std::uint16_t, SurfacePtr> bitmaps_;
    GlyphPaths glyphs_;
    DeviceFonts deviceFonts_;
    VideoDecoders videos_;
};

}  // namespace lumigrab::render
