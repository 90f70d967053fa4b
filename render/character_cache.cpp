/*
 * Builds and keeps the cairo forms of a movie's characters: paths for shapes, for morphs at each
 * ratio and for scripts' drawings, surfaces over bitmaps, and colour-transformed copies of
 * bitmaps. Paths are built on a 1×1 scratch context and copied out. Compiled shapes point into the
 * shapes they came from, so morphs and drawings keep their own copy of the shape. Morphs, drawings
 * and transformed bitmaps have size bounds; transformed bitmaps are kept in an index over a
 * most-recently-used list. forMovie hands out a separate cache for each other movie loaded, up to
 * 16 of them.
 */
#include "character_cache.h"

#include "shape_contours.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <variant>

namespace lumigrab::render {
namespace {

// Interpolated morphs kept at once; a movie scrubbing through every ratio starts over.
constexpr std::size_t kMaxCachedMorphs = 4096;
// Edges of the scripts' drawings kept at once (about 40 MiB of shapes and paths at most), and
// bytes of colour-transformed bitmaps: a fade makes a new one every frame, the oldest go.
constexpr std::size_t kMaxKeptDrawingEdges = 250'000;
constexpr std::size_t kMaxTransformedBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxTransformedBitmaps = 4096;

// The drawings' bound is counted in edges, summed over every style group.
std::size_t edgeCount(const swf::Shape& shape) {
    std::size_t edges = 0;
    for (const swf::StyleGroup& group : shape.groups) {
        edges += group.edges.size();
    }
    return edges;
}

// Rounds and then clamps: 255.6 rounds to 256 and gives 255; −3 gives 0.
std::uint8_t clampChannel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Each pixel is unmultiplied, has the multipliers and offsets applied, and is premultiplied again
// by its new alpha. For example, a = 128 and r = 64 unmultiply to r = 127.5; with rMul 2 that is
// 255, and at alpha 128 it stores 255 × 128 / 255 = 128. Returns null when no surface can be made.
SurfacePtr transformedCopy(cairo_surface_t* source, const swf::ColorTransform& t) {
    // Flushed so that pending drawing is in the source's data before it is read.
    cairo_surface_flush(source);
    const int w = cairo_image_surface_get_width(source);
    const int h = cairo_image_surface_get_height(source);
    const int srcStride = cairo_image_surface_get_stride(source);
    const unsigned char* src = cairo_image_surface_get_data(source);
    SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS || src == nullptr) {
        return nullptr;
    }
    unsigned char* dst = cairo_image_surface_get_data(out.get());
    const int dstStride = cairo_image_surface_get_stride(out.get());
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * srcStride);
        auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = in[x];
            const unsigned a = p >> 24;
            // A fully transparent pixel has no colour to recover, so its channels count as 0.
            const auto un = [a](unsigned v) { return a == 0 ? 0.0 : v * 255.0 / a; };
            const double r = un((p >> 16) & 0xff) * t.rMul + t.rAdd;
            const double g = un((p >> 8) & 0xff) * t.gMul + t.gAdd;
            const double b = un(p & 0xff) * t.bMul + t.bAdd;
            const std::uint8_t na = clampChannel(a * t.aMul + t.aAdd);
            const auto pre = [na](double v) { return static_cast<std::uint32_t>(clampChannel(v) * na / 255); };
            row[x] = (std::uint32_t{na} << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
        }
    }
    // Marked dirty because its data was written directly, around cairo.
    cairo_surface_mark_dirty(out.get());
    return out;
}

namespace {

// A new subpath starts whenever a segment does not begin where the pen stands. A subpath is closed
// only when loops are closed, it has more than one segment, and it ends where it started.
void appendRun(cairo_t* cr, const SegmentRun& run, bool closeLoops) {
    bool open = false;
    swf::Point start;
    swf::Point pen;
    std::size_t count = 0;
    const auto finish = [&] {
        if (open && closeLoops && count > 1 && pen == start) {
            cairo_close_path(cr);
        }
    };
    for (const Segment& s : run) {
        if (!open || s.from != pen) {
            finish();
            cairo_move_to(cr, s.from.x, s.from.y);
            start = s.from;
            open = true;
            count = 0;
        }
        if (s.curved) {
            // The quadratic edge as the cubic cairo draws: control points 2/3 of the way.
            const double c1x = s.from.x + 2.0 / 3.0 * (s.control.x - s.from.x);
            const double c1y = s.from.y + 2.0 / 3.0 * (s.control.y - s.from.y);
            // For example, from (0,0) with control (30,0) to (30,30), the control points are
            // (20,0) and (30,10).
            const double c2x = s.to.x + 2.0 / 3.0 * (s.control.x - s.to.x);
            const double c2y = s.to.y + 2.0 / 3.0 * (s.control.y - s.to.y);
            cairo_curve_to(cr, c1x, c1y, c2x, c2y, s.to.x, s.to.y);
        } else {
            cairo_line_to(cr, s.to.x, s.to.y);
        }
        pen = s.to;
        ++count;
    }
    finish();
}

PathPtr buildPath(cairo_t* cr, const SegmentRun& run, bool closeLoops) {
    // Clears the scratch context's path first, so that runs compiled earlier do not leak into this
    // one.
    cairo_new_path(cr);
    appendRun(cr, run, closeLoops);
    // The copy is owned by the PathPtr and outlives later use of the scratch context.
    return PathPtr(cairo_copy_path(cr));
}

}  // namespace

// The 1×1 A8 context is only used to build paths; nothing is drawn on it.
CharacterCache::CharacterCache(const swf::Movie& movie)
    : movie_(&movie),
      scratchSurface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)),
      scratch_(cairo_create(scratchSurface_.get())) {}

CharacterCache& CharacterCache::forMovie(const std::shared_ptr<const swf::Movie>& movie) {
    // Movies a playback loads at once: beyond this the least recently drawn is built again.
    constexpr std::size_t kMaxLoadedMovies = 16;
    // No movie, or this cache's own movie, is served by this cache.
    if (!movie || movie.get() == movie_) {
        return *this;
    }
    const auto found = std::find_if(loaded_.begin(), loaded_.end(),
                                     [&](const Loaded& l) { return l.movie.get() == movie.get(); });
    if (found != loaded_.end()) {
        // The found entry moves to the back, so the front always holds the least recently used
        // cache.
        std::rotate(found, found + 1, loaded_.end());
        return *loaded_.back().cache;
    }
    if (loaded_.size() >= kMaxLoadedMovies) {
        // When full, the front entry and its whole cache are destroyed.
        loaded_.erase(loaded_.begin());
    }
    loaded_.push_back({movie, std::make_unique<CharacterCache>(*movie)});
    return *loaded_.back().cache;
}

// Each group's fill and line contours become paths; empty ones are skipped. Each path keeps a
// pointer to its style in `group`, so the shape must outlive the result. Lines close their loops
// unless their style says noClose.
CompiledShape CharacterCache::compile(const swf::Shape& shape) {
    CompiledShape out;
    out.nonZeroWinding = shape.nonZeroWinding;
    for (const swf::StyleGroup& group : shape.groups) {
        const GroupContours contours = buildContours(group);
        CompiledGroup compiled;
        for (std::size_t i = 0; i < contours.fills.size(); ++i) {
            if (!contours.fills[i].empty()) {
                compiled.fills.push_back({&group.fills[i], buildPath(scratch_.get(), contours.fills[i], false)});
            }
        }
        for (std::size_t i = 0; i < contours.lines.size(); ++i) {
            if (!contours.lines[i].empty()) {
                compiled.lines.push_back(
                    {&group.lines[i], buildPath(scratch_.get(), contours.lines[i], !group.lines[i].noClose)});
            }
        }
        out.groups.push_back(std::move(compiled));
    }
    return out;
}

const CompiledShape& CharacterCache::drawing(const std::shared_ptr<const player::Drawing>& drawing) {
    const auto found = drawings_.find(drawing.get());
    // A live weak reference means the entry is this very drawing: its address was not reused.
    if (found != drawings_.end() && !found->second.source.expired() && found->second.version == drawing->version) {
        return found->second.compiled;
    }
    if (found != drawings_.end()) {
        // A stale entry is dropped along with its count before the rebuild.
        drawingEdges_ -= found->second.edges;
        drawings_.erase(found);
    }
    const std::size_t edges = edgeCount(drawing->shape);
    // Gone drawings go first, then any, until the new one fits; one alone may pass the bound.
    for (auto it = drawings_.begin(); it != drawings_.end();) {
        if (it->second.source.expired()) {
            drawingEdges_ -= it->second.edges;
            it = drawings_.erase(it);
        } else {
            ++it;
        }
    }
    // For example, with 240,000 edges kept and 20,000 new, entries are dropped from the
    // container's start until the total fits or none are left.
    while (!drawings_.empty() && drawingEdges_ + edges > kMaxKeptDrawingEdges) {
        drawingEdges_ -= drawings_.begin()->second.edges;
        drawings_.erase(drawings_.begin());
    }
    // Compiled from a copy, so the style pointers stay valid while the script keeps changing its
    // drawing.
    auto own = std::make_unique<swf::Shape>(drawing->shape);
    KeptDrawing kept{drawing, drawing->version, edges, compile(*own)};
    kept.compiled.ownShape = std::move(own);
    drawingEdges_ += edges;
    return drawings_.insert_or_assign(drawing.get(), std::move(kept)).first->second.compiled;
}

const CompiledShape* CharacterCache::shape(std::uint16_t id) {
    if (const auto it = shapes_.find(id); it != shapes_.end()) {
        return &it->second;
    }
    // Missing or non-shape ids give null and are not cached.
    const swf::Character* c = movie_->find(id);
    const auto* s = c != nullptr ? std::get_if<swf::Shape>(c) : nullptr;
    if (s == nullptr) {
        return nullptr;
    }
    return &shapes_.emplace(id, compile(*s)).first->second;
}

const CompiledShape* CharacterCache::morph(std::uint16_t id, std::uint16_t ratio) {
    // The id takes the high 16 bits and the ratio the low ones: id 7 at ratio 32768 gives
    // 0x00078000.
    const std::uint32_t key = (std::uint32_t{id} << 16) | ratio;
    if (const auto it = morphs_.find(key); it != morphs_.end()) {
        return &it->second;
    }
    const swf::Character* c = movie_->find(id);
    const auto* m = c != nullptr ? std::get_if<swf::MorphShape>(c) : nullptr;
    if (m == nullptr) {
        return nullptr;
    }
    if (morphs_.size() >= kMaxCachedMorphs) {
        // At the bound, every interpolated morph is dropped at once rather than one by one.
        morphs_.clear();
    }
    // The ratio maps 0 to the start shape and 65535 to the end shape; 32768 is about halfway.
    auto shape = std::make_unique<swf::Shape>(swf::interpolate(*m, ratio / 65535.0));
    CompiledShape compiled = compile(*shape);
    compiled.ownShape = std::move(shape);
    return &morphs_.emplace(key, std::move(compiled)).first->second;
}

cairo_surface_t* CharacterCache::bitmap(std::uint16_t id) {
    if (const auto it = bitmaps_.find(id); it != bitmaps_.end()) {
        return it->second.get();
    }
    const swf::Character* c = movie_->find(id);
    const auto* b = c != nullptr ? std::get_if<std::shared_ptr<const codecs::Bitmap>>(c) : nullptr;
    if (b == nullptr || *b == nullptr || (*b)->width <= 0 || (*b)->height <= 0) {
        return nullptr;
    }
    const codecs::Bitmap& bm = **b;
    // The pixels must cover width × height, since the surface reads rows of width × 4 bytes.
    if (bm.pixels.size() < static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height)) {
        return nullptr;
    }
    // cairo only reads a source surface; the pixels stay owned by the movie.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bm.pixels.data()));
    SurfacePtr surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bm.width, bm.height,
                                                           bm.width * 4));
    return bitmaps_.emplace(id, std::move(surface)).first->second.get();
}

std::size_t CharacterCache::TransformedKeyHash::operator()(const TransformedKey& key) const {
    std::size_t h = key.id;
    const swf::ColorTransform& t = key.transform;
    for (const double v : {t.rMul, t.gMul, t.bMul, t.aMul, t.rAdd, t.gAdd, t.bAdd, t.aAdd}) {
        // + 0.0 makes -0.0, equal to 0.0, hash as 0.0 does.
        h = h * 1'000'003 ^ std::hash<double>{}(v + 0.0);
    }
    return h;
}

SurfacePtr CharacterCache::transformedBitmap(std::uint16_t id, const swf::ColorTransform& t) {
    const TransformedKey key{id, t};
    if (const auto found = transformedIndex_.find(key); found != transformedIndex_.end()) {
        // The list runs from most to least recently used; a hit moves to the front.
        transformed_.splice(transformed_.begin(), transformed_, found->second);
        // An extra reference, so the caller keeps the surface even if it is evicted later.
        return SurfacePtr(cairo_surface_reference(found->second->surface.get()));
    }
    cairo_surface_t* source = bitmap(id);
    if (source == nullptr) {
        return nullptr;
    }
    SurfacePtr made = transformedCopy(source, t);
    if (!made) {
        return nullptr;
    }
    // Counted as stride × height: a 100×50 bitmap takes 400 × 50 = 20,000 bytes.
    const std::size_t bytes = static_cast<std::size_t>(cairo_image_surface_get_stride(made.get())) *
                              static_cast<std::size_t>(cairo_image_surface_get_height(made.get()));
    if (bytes > kMaxTransformedBytes) {
        return made;  // too big to keep: made for this use alone
    }
    // The least recently used copies go from the back until both the byte bound and the count of
    // 4096 leave room.
    while (!transformed_.empty() &&
           (transformedBytes_ + bytes > kMaxTransformedBytes || transformed_.size() >= kMaxTransformedBitmaps)) {
        transformedBytes_ -= transformed_.back().bytes;
        transformedIndex_.erase(transformed_.back().key);
        transformed_.pop_back();
    }
    // The list keeps its own reference, and `made` goes to the caller.
    transformed_.push_front({key, SurfacePtr(cairo_surface_reference(made.get())), bytes});
    transformedIndex_.emplace(key, transformed_.begin());
    transformedBytes_ += bytes;
    return made;
}

}  // namespace lumigrab::render
