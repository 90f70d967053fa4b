/*
 * Composites a finished layer onto its parent. Modes with a matching cairo operator are painted
 * with it, while subtract and invert, which have none, rewrite the parent's ARGB32 pixels in
 * place. When the parent's target is not such an image, those two fall back to the difference
 * operator. Either way the layer's device offset alone places it.
 */
#include "blend_modes.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace lumigrab::render {
namespace {

// Subtract and invert fall through to nullopt, which sends blendOnto to the pixel loop.
std::optional<cairo_operator_t> operatorOf(swf::BlendMode mode) {
    switch (mode) {
    case swf::BlendMode::Normal:
    case swf::BlendMode::Layer: return CAIRO_OPERATOR_OVER;
    case swf::BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case swf::BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case swf::BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case swf::BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case swf::BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case swf::BlendMode::Add: return CAIRO_OPERATOR_ADD;
    case swf::BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case swf::BlendMode::Hardlight: return CAIRO_OPERATOR_HARD_LIGHT;
    case swf::BlendMode::Alpha: return CAIRO_OPERATOR_DEST_IN;
    case swf::BlendMode::Erase: return CAIRO_OPERATOR_DEST_OUT;
    case swf::BlendMode::Subtract:
    case swf::BlendMode::Invert: break;
    }
    return std::nullopt;
}

// Subtract and invert read the parent's pixels: done in place when the parent is an image.
bool blendPixels(cairo_t* parent, cairo_surface_t* layer, swf::BlendMode mode) {
    // The group target is where the parent currently draws, a pushed group included.
    cairo_surface_t* target = cairo_get_group_target(parent);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32) {
        return false;
    }
    cairo_surface_flush(target);
    cairo_surface_flush(layer);
    double tox = 0;
    double toy = 0;
    double lox = 0;
    double loy = 0;
    cairo_surface_get_device_offset(target, &tox, &toy);
    cairo_surface_get_device_offset(layer, &lox, &loy);
    const int tw = cairo_image_surface_get_width(target);
    const int th = cairo_image_surface_get_height(target);
    const int tstride = cairo_image_surface_get_stride(target);
    const int lw = cairo_image_surface_get_width(layer);
    const int lh = cairo_image_surface_get_height(layer);
    const int lstride = cairo_image_surface_get_stride(layer);
    unsigned char* tdata = cairo_image_surface_get_data(target);
    const unsigned char* ldata = cairo_image_surface_get_data(layer);
    // Layer pixel (x, y) sits at device (x - lox, y - loy), which is target pixel + tox.
    const int shiftX = static_cast<int>(tox - lox);
    const int shiftY = static_cast<int>(toy - loy);
    for (int y = 0; y < lh; ++y) {
        const int ty = y + shiftY;
        if (ty < 0 || ty >= th) {
            continue;
        }
        const auto* src = reinterpret_cast<const std::uint32_t*>(ldata + static_cast<std::ptrdiff_t>(y) * lstride);
        auto* dst = reinterpret_cast<std::uint32_t*>(tdata + static_cast<std::ptrdiff_t>(ty) * tstride);
        for (int x = 0; x < lw; ++x) {
            const int tx = x + shiftX;
            const std::uint32_t s = src[x];
            const unsigned sa = s >> 24;
            // Fully transparent layer pixels, and those off the target, leave the parent as it is.
            if (tx < 0 || tx >= tw || sa == 0) {
                continue;
            }
            const std::uint32_t d = dst[tx];
            const unsigned da = d >> 24;
            // The parent's alpha is kept; only the colour bytes at shifts 0, 8 and 16 change.
            std::uint32_t out = da << 24;
            for (int shift = 0; shift <= 16; shift += 8) {
                const int dc = static_cast<int>((d >> shift) & 0xff);
                const int sc = static_cast<int>((s >> shift) & 0xff);
                const int v = mode == swf::BlendMode::Subtract
                                  ? std::max(0, dc - sc)
                                  : (dc * static_cast<int>(255 - sa) + (static_cast<int>(da) - dc) * static_cast<int>(sa)) / 255;
                out |= static_cast<std::uint32_t>(std::clamp(v, 0, static_cast<int>(da))) << shift;
            }
            dst[tx] = out;
        }
    }
    // Tells cairo that its view of the target is stale after the direct writes.
    cairo_surface_mark_dirty(target);
    return true;
}

}  // namespace

void blendOnto(cairo_t* parent, cairo_surface_t* layer, swf::BlendMode mode) {
    const std::optional<cairo_operator_t> op = operatorOf(mode);
    if (!op && blendPixels(parent, layer, mode)) {
        return;
    }
    cairo_save(parent);
    cairo_identity_matrix(parent);
    // With the identity matrix and origin 0, 0, the layer's device offset alone sets where it
    // lands.
    cairo_set_source_surface(parent, layer, 0, 0);
    cairo_set_operator(parent, op.value_or(CAIRO_OPERATOR_DIFFERENCE));
    cairo_paint(parent);
    cairo_restore(parent);
}

}  // namespace lumigrab::render
