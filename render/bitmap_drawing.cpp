/*
 * Draws display objects and pixel stores into BitmapData pixel stores with cairo, and runs one
 * filter from a source store into a target store. drawObject and drawStore both go through
 * paintOnto: it draws into a fresh layer the target's size, blends that layer onto the target's
 * own pixels and, for opaque stores, restores full alpha. applyFilter copies the source rectangle
 * into a padded layer, filters it and writes the result back with setVector. filterRect reports
 * how far a filter grows a rectangle.
 */
#include "bitmap_drawing.h"

#include "pixel_store_painter.h"
#include "render/layers/blend_modes.h"
#include "render/layers/filter_effects.h"
#include "render_error.h"
#include "stage_painter.h"

#include <algorithm>
#include <functional>

namespace lumigrab::render {

using player::bitmap::DrawOptions;
using player::bitmap::IntPoint;
using player::bitmap::IntRect;
using player::bitmap::PixelStore;

namespace {

// Paints with `draw` (given a cairo context whose device is the target's pixels) into a layer
// the target's size, then blends the layer onto the target: the target's pixels change in
// place, opaque stores stay opaque.
void paintOnto(PixelStore& target, const DrawOptions& options, const std::function<void(cairo_t*)>& draw) {
    if (target.disposed()) {
        return;
    }
    // A transparent layer the target's size, so the blend mode sees only what this draw inks.
    const SurfacePtr layer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, target.width(), target.height()));
    // If the layer cannot be made, the target is left untouched.
    if (cairo_surface_status(layer.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    {
        const CairoPtr cr(cairo_create(layer.get()));
        // The clip, in target pixels, limits what the draw can ink on the layer.
        if (options.clip) {
            cairo_rectangle(cr.get(), options.clip->x, options.clip->y, options.clip->width, options.clip->height);
            cairo_clip(cr.get());
        }
        draw(cr.get());
    }
    // Flushed so that cairo's pending drawing is in the layer before it serves as a source.
    cairo_surface_flush(layer.get());
    const std::span<std::uint32_t> pixels = target.writablePixels();
    // The target's own pixels, wrapped with a stride of width × 4 bytes, so the blend writes
    // straight into the store.
    const SurfacePtr surface(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                                                 CAIRO_FORMAT_ARGB32, target.width(), target.height(),
                                                                 target.width() * 4));
    {
        const CairoPtr cr(cairo_create(surface.get()));
        blendOnto(cr.get(), layer.get(), options.blend);
    }
    // Flushed so that the blended pixels are in the store before they are read back below.
    cairo_surface_flush(surface.get());
    if (!target.transparent()) {
        // Opaque stores keep their colours unmultiplied under full alpha.
        for (std::uint32_t& p : pixels) {
            p = player::bitmap::unmultiply(p) | 0xFF000000;
        }
    }
}

}  // namespace

void BitmapDrawing::drawObject(PixelStore& target, const player::DisplayObject& source, const DrawOptions& options) {
    paintOnto(target, options, [&](cairo_t* cr) {
        // The draw matrix combined with a 1/kTwipsPerPixel scale takes twips to pixels: with an
        // identity matrix, a point at 200 twips lands on pixel 10.
        const swf::Matrix toPixels = options.matrix * swf::Matrix{1 / swf::kTwipsPerPixel, 0, 0,
                                                                  1 / swf::kTwipsPerPixel, 0, 0};
        try {
            StagePainter(cr, *cache_, edges_).paintContentOf(source, toPixels, options.color);
        } catch (const RenderError&) {
            // Past the work a frame may take: what was drawn so far stays.
        }
    });
}

void BitmapDrawing::drawStore(PixelStore& target, const PixelStore& source, const DrawOptions& options) {
    // The source may be the target itself: draw from a copy.
    const std::shared_ptr<const PixelStore> copy = &source == &target ? source.clone() : nullptr;
    const PixelStore& from = copy ? *copy : source;
    paintOnto(target, options, [&](cairo_t* cr) {
        const swf::Matrix toDevice =
            options.matrix * swf::Matrix{1 / swf::kTwipsPerPixel, 0, 0, 1 / swf::kTwipsPerPixel, 0, 0};
        paintPixels(cr, from, options.smoothing, player::bitmap::PixelSnapping::Never, toDevice, options.color, false);
    });
}

IntRect BitmapDrawing::filterRect(IntRect sourceRect, const swf::Filter& filter) {
    // The padding the filter needs at scale 1 is added on every side: a reach of 4 turns (10, 10,
    // 20, 20) into (6, 6, 28, 28).
    const int reach = filterReach(filter, 1.0);
    return {sourceRect.x - reach, sourceRect.y - reach, sourceRect.width + 2 * reach, sourceRect.height + 2 * reach};
}

void BitmapDrawing::applyFilter(PixelStore& target, const PixelStore& source, IntRect sourceRect, IntPoint dest,
                                const swf::Filter& filter) {
    // Only the part of the rectangle inside the source is read; nothing happens when that part is
    // empty.
    const IntRect from = sourceRect.intersect(source.rect());
    if (from.empty() || target.disposed()) {
        return;
    }
    const int reach = filterReach(filter, 1.0);
    LayerPixels layer;
    layer.width = from.width + 2 * reach;
    layer.height = from.height + 2 * reach;
    if (!PixelStore::validSize(layer.width, layer.height)) {
        return;
    }
    // The layer starts transparent, and the source rows are copied inside a border of `reach`
    // pixels.
    layer.argb.assign(static_cast<std::size_t>(layer.width) * layer.height, 0);
    const auto in = source.premultiplied();
    for (int y = 0; y < from.height; ++y) {
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(from.y + y) * source.width() + from.x, from.width,
                    layer.argb.begin() + static_cast<std::ptrdiff_t>(y + reach) * layer.width + reach);
    }
    if (!source.transparent()) {
        for (std::uint32_t& p : layer.argb) {
            // In an opaque source, each nonzero pixel is given full alpha; pixels that are 0, such
            // as the border, stay transparent.
            p |= p != 0 ? 0xFF000000 : 0;
        }
    }
    render::applyFilter(layer, filter, 1.0);
    // The result lands from `dest` on, its reach around it, within the target.
    const std::int64_t left = std::int64_t{dest.x} + (from.x - sourceRect.x) - reach;
    const std::int64_t top = std::int64_t{dest.y} + (from.y - sourceRect.y) - reach;
    // Clamped to half the int range, so that adding the layer's size cannot overflow.
    const IntRect onto = IntRect{static_cast<int>(std::clamp<std::int64_t>(left, INT32_MIN / 2, INT32_MAX / 2)),
                                 static_cast<int>(std::clamp<std::int64_t>(top, INT32_MIN / 2, INT32_MAX / 2)),
                                 layer.width, layer.height}
                             .intersect(target.rect());
    if (onto.empty()) {
        return;
    }
    std::vector<std::uint32_t> values;
    values.reserve(static_cast<std::size_t>(onto.width) * onto.height);
    for (int y = onto.y; y < onto.y + onto.height; ++y) {
        for (int x = onto.x; x < onto.x + onto.width; ++x) {
            // Each target pixel reads the layer pixel at its offset from the layer's corner.
            const std::uint32_t p = layer.argb[static_cast<std::size_t>(y - top) * layer.width + (x - left)];
            // The layer holds premultiplied colours, and setVector is given unmultiplied ones.
            values.push_back(player::bitmap::unmultiply(p));
        }
    }
    target.setVector(onto, values);
}

}  // namespace lumigrab::render
