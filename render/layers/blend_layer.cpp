#include "blend_layer.h"

#include "blend_modes.h"
#include "filter_bounds.h"
#include "filter_effects.h"
#include "render/render_error.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace lumigrab::render {
namespace {

// Margin kept for filters, whatever their sizes say: enough for the largest blurs at 4x.
constexpr int kMaxReach = 2048;
// Layer work a frame may take, in passes over a plane of pixels: at least about a twentieth of a
// second, and more for large pictures, whose filters cost more by nature.
constexpr double kMinFrameLayerWork = 1 << 26;
constexpr double kLayerWorkPerPixel = 512;
// Passes a layer takes besides its filters: clearing, drawing, finding the ink, compositing.
constexpr double kLayerPasses = 4;
// Room for strokes and anti-aliasing that character bounds may leave out.
constexpr double kSlack = 2.0;
// Layer sides, margins included.
constexpr int kMaxLayerSide = 16384 + 2 * kMaxReach;

struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The smallest rectangle of pixels with any alpha.
Box inkBox(cairo_surface_t* surface) {
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    Box box{w, h, 0, 0};
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            if ((row[x] >> 24) != 0) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x + 1);
                box.y0 = std::min(box.y0, y);
                box.y1 = std::max(box.y1, y + 1);
            }
        }
    }
    return box;
}

// The layer's pixels: the object's bounds and the parent's clip, each grown by the filters'
// reach, since content off the clip still casts shadows and blurs into it.
Box layerBox(const DeviceBox& clip, const std::optional<DeviceBox>& bounds, int reach) {
    double x1 = clip.x0 - reach;
    double y1 = clip.y0 - reach;
    double x2 = clip.x1 + reach;
    double y2 = clip.y1 + reach;
    if (bounds) {
        x1 = std::max(x1, bounds->x0 - kSlack - reach);
        y1 = std::max(y1, bounds->y0 - kSlack - reach);
        x2 = std::min(x2, bounds->x1 + kSlack + reach);
        y2 = std::min(y2, bounds->y1 + kSlack + reach);
    }
    Box box;
    box.x0 = static_cast<int>(std::floor(x1));
    box.y0 = static_cast<int>(std::floor(y1));
    box.x1 = box.x0 + std::min(kMaxLayerSide, static_cast<int>(std::ceil(x2)) - box.x0);
    box.y1 = box.y0 + std::min(kMaxLayerSide, static_cast<int>(std::ceil(y2)) - box.y0);
    return box;
}

double area(const Box& box) { return box.empty() ? 0.0 : static_cast<double>(box.x1 - box.x0) * (box.y1 - box.y0); }

double filtersCost(std::span<const swf::Filter> filters) {
    double cost = 0;
    for (const swf::Filter& f : filters) {
        cost += filterCost(f);
    }
    return cost;
}

}  // namespace

LayerBudget::LayerBudget(double pictureArea)
    : filtersLeft_(std::max(kMinFrameLayerWork, pictureArea * kLayerWorkPerPixel)), layersLeft_(filtersLeft_) {}

bool LayerBudget::takeForFilters(double work) {
    if (work > filtersLeft_) {
        return false;
    }
    filtersLeft_ -= work;
    return true;
}

void LayerBudget::takeForLayer(double work) {
    if (work > layersLeft_) {
        throw RenderError("the frame's layers need more pixel work than a frame may take (limit of layer work per frame)");
    }
    layersLeft_ -= work;
}

bool makesBlendLayer(const player::DisplayObject& object) { return object.blendMode != swf::BlendMode::Normal; }

bool needsLayer(const player::DisplayObject& object) { return makesBlendLayer(object) || !object.filters.empty(); }

ObjectLayer::ObjectLayer(cairo_t* parent, const player::DisplayObject& object, const swf::Matrix& toDevice,
                         double filterScale, bool insideLayer, LayerBudget& budget)
    : parent_(parent), mode_(object.blendMode), filters_(object.filters), scale_(filterScale) {
    if ((mode_ == swf::BlendMode::Alpha || mode_ == swf::BlendMode::Erase) && !insideLayer) {
        return;  // nothing below it to act on: players leave the object out
    }
    for (const swf::Filter& f : filters_) {
        reach_ = std::min(kMaxReach, reach_ + filterReach(f, scale_));
    }
    cairo_save(parent_);
    cairo_identity_matrix(parent_);
    DeviceBox clip;
    cairo_clip_extents(parent_, &clip.x0, &clip.y0, &clip.x1, &clip.y1);
    cairo_restore(parent_);
    const std::optional<DeviceBox> bounds = deviceBounds(object, toDevice);
    if (!bounds) {
        return;  // covers nothing, so changes nothing
    }
    Box box = layerBox(clip, bounds, reach_);
    if (!filters_.empty() && !budget.takeForFilters(area(box) * (kLayerPasses + filtersCost(filters_)))) {
        // Past the frame's budget the object is drawn without its filters.
        filters_ = {};
        reach_ = 0;
        box = layerBox(clip, bounds, 0);
    }
    if (box.empty()) {
        return;
    }
    if (filters_.empty()) {
        budget.takeForLayer(area(box) * kLayerPasses);
    }
    x0_ = box.x0;
    y0_ = box.y0;
    surface_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.x1 - box.x0, box.y1 - box.y0));
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS) {
        surface_.reset();
        return;
    }
    cairo_surface_set_device_offset(surface_.get(), -x0_, -y0_);
    cr_.reset(cairo_create(surface_.get()));
}

cairo_t* ObjectLayer::coverage() {
    if (!active() || mode_ != swf::BlendMode::Alpha) {
        return nullptr;
    }
    if (!coverageCr_) {
        coverage_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, cairo_image_surface_get_width(surface_.get()),
                                                   cairo_image_surface_get_height(surface_.get())));
        if (cairo_surface_status(coverage_.get()) != CAIRO_STATUS_SUCCESS) {
            coverage_.reset();
            return nullptr;
        }
        cairo_surface_set_device_offset(coverage_.get(), -x0_, -y0_);
        coverageCr_.reset(cairo_create(coverage_.get()));
    }
    return coverageCr_.get();
}

namespace {

// The factor an alpha object multiplies its parent's pixels by: its own alpha where it covers
// them, 1 where it does not (1 - coverage * (1 - alpha)). `layer` holds the object's pixels
// and sits anywhere in device space; `coverage` is the A8 surface of the object's box.
SurfacePtr alphaFactors(cairo_surface_t* layer, cairo_surface_t* coverage) {
    cairo_surface_flush(layer);
    cairo_surface_flush(coverage);
    const int w = cairo_image_surface_get_width(coverage);
    const int h = cairo_image_surface_get_height(coverage);
    SurfacePtr factors(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
    if (cairo_surface_status(factors.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    double cx = 0;
    double cy = 0;
    double lx = 0;
    double ly = 0;
    cairo_surface_get_device_offset(coverage, &cx, &cy);
    cairo_surface_get_device_offset(layer, &lx, &ly);
    // Coverage pixel (x, y) is layer pixel (x + shiftX, y + shiftY).
    const int shiftX = static_cast<int>(lx - cx);
    const int shiftY = static_cast<int>(ly - cy);
    const int lw = cairo_image_surface_get_width(layer);
    const int lh = cairo_image_surface_get_height(layer);
    const int lstride = cairo_image_surface_get_stride(layer);
    const int cstride = cairo_image_surface_get_stride(coverage);
    const int fstride = cairo_image_surface_get_stride(factors.get());
    const unsigned char* ldata = cairo_image_surface_get_data(layer);
    const unsigned char* cdata = cairo_image_surface_get_data(coverage);
    unsigned char* fdata = cairo_image_surface_get_data(factors.get());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int covered = cdata[static_cast<std::ptrdiff_t>(y) * cstride + x];
            const int lxp = x + shiftX;
            const int lyp = y + shiftY;
            int alpha = 0;
            if (lxp >= 0 && lxp < lw && lyp >= 0 && lyp < lh) {
                alpha = static_cast<int>(
                    reinterpret_cast<const std::uint32_t*>(ldata + static_cast<std::ptrdiff_t>(lyp) * lstride)[lxp] >> 24);
            }
            fdata[static_cast<std::ptrdiff_t>(y) * fstride + x] =
                static_cast<unsigned char>(255 - (covered * (255 - alpha) + 127) / 255);
        }
    }
    cairo_surface_mark_dirty(factors.get());
    cairo_surface_set_device_offset(factors.get(), cx, cy);
    return factors;
}

}  // namespace

void ObjectLayer::composite() {
    if (!active()) {
        return;
    }
    cr_.reset();
    coverageCr_.reset();
    cairo_surface_flush(surface_.get());
    cairo_surface_t* result = surface_.get();
    SurfacePtr filtered;
    if (!filters_.empty()) {
        const int w = cairo_image_surface_get_width(surface_.get());
        const int h = cairo_image_surface_get_height(surface_.get());
        Box box = inkBox(surface_.get());
        if (box.empty()) {
            return;
        }
        box = {std::max(0, box.x0 - reach_), std::max(0, box.y0 - reach_), std::min(w, box.x1 + reach_),
               std::min(h, box.y1 + reach_)};
        LayerPixels pixels;
        pixels.width = box.x1 - box.x0;
        pixels.height = box.y1 - box.y0;
        pixels.argb.resize(static_cast<std::size_t>(pixels.width) * pixels.height);
        const int stride = cairo_image_surface_get_stride(surface_.get());
        const unsigned char* data = cairo_image_surface_get_data(surface_.get());
        for (int y = 0; y < pixels.height; ++y) {
            std::memcpy(&pixels.argb[static_cast<std::size_t>(y) * pixels.width],
                        data + static_cast<std::ptrdiff_t>(y + box.y0) * stride + static_cast<std::ptrdiff_t>(box.x0) * 4,
                        static_cast<std::size_t>(pixels.width) * 4);
        }
        for (const swf::Filter& f : filters_) {
            applyFilter(pixels, f, scale_);
        }
        filtered.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height));
        if (cairo_surface_status(filtered.get()) != CAIRO_STATUS_SUCCESS) {
            return;
        }
        cairo_surface_flush(filtered.get());
        unsigned char* out = cairo_image_surface_get_data(filtered.get());
        const int outStride = cairo_image_surface_get_stride(filtered.get());
        for (int y = 0; y < pixels.height; ++y) {
            std::memcpy(out + static_cast<std::ptrdiff_t>(y) * outStride, &pixels.argb[static_cast<std::size_t>(y) * pixels.width],
                        static_cast<std::size_t>(pixels.width) * 4);
        }
        cairo_surface_mark_dirty(filtered.get());
        cairo_surface_set_device_offset(filtered.get(), -(x0_ + box.x0), -(y0_ + box.y0));
        result = filtered.get();
    }
    if (coverage_) {
        if (const SurfacePtr factors = alphaFactors(result, coverage_.get())) {
            // Multiplies the parent by the factors over the object's box only: outside it the
            // object covers nothing.
            cairo_save(parent_);
            cairo_identity_matrix(parent_);
            cairo_rectangle(parent_, x0_, y0_, cairo_image_surface_get_width(factors.get()),
                            cairo_image_surface_get_height(factors.get()));
            cairo_clip(parent_);
            cairo_set_source_surface(parent_, factors.get(), 0, 0);
            cairo_set_operator(parent_, CAIRO_OPERATOR_DEST_IN);
            cairo_paint(parent_);
            cairo_restore(parent_);
        }
        return;
    }
    blendOnto(parent_, result, mode_);
}

}  // namespace lumigrab::render
