#include "character_cache.h"

#include "shape_contours.h"

#include <variant>

namespace lumigrab::render {
namespace {

// Interpolated morphs kept at once; a movie scrubbing through every ratio starts over.
constexpr std::size_t kMaxCachedMorphs = 4096;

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
    cairo_new_path(cr);
    appendRun(cr, run, closeLoops);
    return PathPtr(cairo_copy_path(cr));
}

}  // namespace

CharacterCache::CharacterCache(const swf::Movie& movie)
    : movie_(&movie),
      scratchSurface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)),
      scratch_(cairo_create(scratchSurface_.get())) {}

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

CompiledShape CharacterCache::compileOwned(swf::Shape shape) {
    auto own = std::make_unique<swf::Shape>(std::move(shape));
    CompiledShape compiled = compile(*own);
    compiled.ownShape = std::move(own);
    return compiled;
}

const CompiledShape* CharacterCache::shape(std::uint16_t id) {
    if (const auto it = shapes_.find(id); it != shapes_.end()) {
        return &it->second;
    }
    const swf::Character* c = movie_->find(id);
    const auto* s = c != nullptr ? std::get_if<swf::Shape>(c) : nullptr;
    if (s == nullptr) {
        return nullptr;
    }
    return &shapes_.emplace(id, compile(*s)).first->second;
}

const CompiledShape* CharacterCache::morph(std::uint16_t id, std::uint16_t ratio) {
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
        morphs_.clear();
    }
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
    if (bm.pixels.size() < static_cast<std::size_t>(bm.width) * static_cast<std::size_t>(bm.height)) {
        return nullptr;
    }
    // cairo only reads a source surface; the pixels stay owned by the movie.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bm.pixels.data()));
    SurfacePtr surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bm.width, bm.height,
                                                           bm.width * 4));
    return bitmaps_.emplace(id, std::move(surface)).first->second.get();
}

}  // namespace lumigrab::render
