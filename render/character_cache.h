// Characters turned once into what cairo draws: outline paths per fill and line style, and
// image surfaces over the decoded bitmaps. One cache serves one movie. Scripts' drawings and
// bitmaps under colour transforms are kept too, while they stay the same, within bounds.
#pragma once

#include "cairo_owners.h"
#include "player/display_list.h"
#include "render/text/device_font.h"
#include "render/text/text_glyphs.h"
#include "render/video/video_decoder.h"
#include "swf/movie_data.h"

#include <cstddef>
#include <cstdint>
#include <list>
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

// A copy of a premultiplied ARGB32 surface with a colour transform applied to every pixel;
// null when memory runs out.
SurfacePtr transformedCopy(cairo_surface_t* source, const swf::ColorTransform& t);

class CharacterCache {
public:
    explicit CharacterCache(const swf::Movie& movie);

    // Null when `id` names no shape.
    const CompiledShape* shape(std::uint16_t id);
    // A morph shape at `ratio` (0..65535).
    const CompiledShape* morph(std::uint16_t id, std::uint16_t ratio);
    // A script's drawing, compiled when first seen or changed since (its version). Valid until
    // the next call.
    const CompiledShape& drawing(const std::shared_ptr<const player::Drawing>& drawing);
    // Null when `id` names no bitmap. The surface reads the movie's pixels without copying.
    cairo_surface_t* bitmap(std::uint16_t id);
    // Bitmap `id` with colour transform `t` applied to every pixel, made once for each pair
    // while it is among those used last; null when `id` names no bitmap or memory runs out.
    SurfacePtr transformedBitmap(std::uint16_t id, const swf::ColorTransform& t);

    const swf::Movie& movie() const { return *movie_; }
    // The cache of a movie loaded into a clip (DisplayObject::loaded), whose characters are its
    // own: made when first asked for and kept, with the movie, while it is among the last used.
    // This cache itself for its own movie.
    CharacterCache& forMovie(const std::shared_ptr<const swf::Movie>& movie);
    GlyphPaths& glyphs() { return glyphs_; }
    DeviceFonts& deviceFonts() { return deviceFonts_; }
    VideoDecoders& videos() { return videos_; }

private:
    CompiledShape compile(const swf::Shape& shape);

    struct KeptDrawing {
        std::weak_ptr<const player::Drawing> source;  // pins the address the entry is found by
        std::uint64_t version = 0;
        std::size_t edges = 0;
        CompiledShape compiled;  // holds its own copy of the shape
    };

    struct TransformedKey {
        std::uint16_t id = 0;
        swf::ColorTransform transform;
        friend bool operator==(const TransformedKey&, const TransformedKey&) = default;
    };
    struct TransformedKeyHash {
        std::size_t operator()(const TransformedKey& key) const;
    };
    struct Transformed {
        TransformedKey key;
        SurfacePtr surface;
        std::size_t bytes = 0;
    };

    struct Loaded {
        std::shared_ptr<const swf::Movie> movie;  // keeps the address the entry is found by
        std::unique_ptr<CharacterCache> cache;
    };

    const swf::Movie* movie_;
    std::vector<Loaded> loaded_;  // most recently used last
    SurfacePtr scratchSurface_;
    CairoPtr scratch_;  // builds paths in twips
    std::unordered_map<std::uint16_t, CompiledShape> shapes_;
    std::unordered_map<std::uint32_t, CompiledShape> morphs_;
    std::unordered_map<std::uint16_t, SurfacePtr> bitmaps_;
    std::unordered_map<const player::Drawing*, KeptDrawing> drawings_;
    std::size_t drawingEdges_ = 0;
    std::list<Transformed> transformed_;  // most recently used first
    std::unordered_map<TransformedKey, std::list<Transformed>::iterator, TransformedKeyHash> transformedIndex_;
    std::size_t transformedBytes_ = 0;
    GlyphPaths glyphs_;
    DeviceFonts deviceFonts_;
    VideoDecoders videos_;
};

}  // namespace lumigrab::render
