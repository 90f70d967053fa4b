/*
 * Paints a display list or object tree depth first onto a cairo context. A Context carries each
 * level's device matrix, parent matrix, colour transform, mask mode and nesting. Masks of every
 * kind (clip depths, masks set by scripts, mask paths) paint the content into one group and the
 * mask as alpha into another, then combine them with cairo_mask. While painting, `cr_` is swapped
 * for an object layer's context and `cache_` for a loaded movie's cache, and both are put back
 * afterwards. Every object and path element adds to a work count; `spend` throws RenderError once
 * the count passes kMaxFrameWork.
 */
#include "stage_painter.h"

#include "player/avm2/display/display_link.h"
#include "render/layers/blend_layer.h"
#include "render/layers/cached_bitmap.h"
#include "render_error.h"
#include "pixel_snap.h"
#include "pixel_store_painter.h"
#include "render/text/text_painter.h"
#include "render/video/video_painter.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace lumigrab::render {
namespace {

// Gradients live in a square of 32768 twips centred on the origin. Patterns are built on the
// unit square with the size folded into their matrix: pixman's 16.16 fixed point overflows
// on coordinates of that size.
constexpr double kGradientHalf = 16384.0;
using swf::kTwipsPerPixel;
// Lines one device pixel wide are hinted onto pixel centres, as players draw them: one crisp
// row of pixels. Thinner lines are drawn a pixel wide where they lie, as the players do too.
bool hintedWidth(double deviceWidth) { return std::abs(deviceWidth - 1.0) <= 0.001; }

// How much `m` shrinks a length along the direction it shrinks most (its smaller singular value).
double smallestScale(const swf::Matrix& m) {
    // The squared singular values of the 2x2 part are (sum ± sqrt(sum² − 4·det²)) / 2; this takes
    // the smaller. Example: a=2, d=0.5 gives sum 4.25, det 1, root 3.75, so sqrt(0.25) = 0.5. The
    // max(0, …) calls keep rounding error from producing a negative under a root.
    const double sum = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    const double det = m.a * m.d - m.b * m.c;
    return std::sqrt(std::max(0.0, (sum - std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2));
}

cairo_matrix_t toCairo(const swf::Matrix& m) { return {m.a, m.b, m.c, m.d, m.tx, m.ty}; }

// False for a matrix that scales some direction to nothing (zero determinant).
bool invertible(const swf::Matrix& m) {
    cairo_matrix_t c = toCairo(m);
    return cairo_matrix_invert(&c) == CAIRO_STATUS_SUCCESS;
}

// Pattern space -> device for a fill whose matrix maps into the shape.
bool setPatternMatrix(cairo_pattern_t* pattern, const swf::Matrix& patternToDevice) {
    // A cairo pattern matrix maps user space to pattern space, so pattern->device is inverted
    // here. User space equals device space at the fill because appendPath leaves the identity
    // matrix set.
    cairo_matrix_t m = toCairo(patternToDevice);
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
        return false;
    }
    cairo_pattern_set_matrix(pattern, &m);
    return true;
}

void setColor(cairo_t* cr, swf::Rgba c) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

cairo_extend_t extendOf(swf::SpreadMode spread) {
    switch (spread) {
    case swf::SpreadMode::Reflect: return CAIRO_EXTEND_REFLECT;
    case swf::SpreadMode::Repeat: return CAIRO_EXTEND_REPEAT;
    case swf::SpreadMode::Pad: break;
    }
    return CAIRO_EXTEND_PAD;
}

cairo_line_cap_t capOf(swf::CapStyle cap) {
    switch (cap) {
    case swf::CapStyle::None: return CAIRO_LINE_CAP_BUTT;
    case swf::CapStyle::Square: return CAIRO_LINE_CAP_SQUARE;
    case swf::CapStyle::Round: break;
    }
    return CAIRO_LINE_CAP_ROUND;
}

cairo_line_join_t joinOf(swf::JoinStyle join) {
    switch (join) {
    case swf::JoinStyle::Bevel: return CAIRO_LINE_JOIN_BEVEL;
    case swf::JoinStyle::Miter: return CAIRO_LINE_JOIN_MITER;
    case swf::JoinStyle::Round: break;
    }
    return CAIRO_LINE_JOIN_ROUND;
}

// Standard sRGB transfer functions, on channels scaled to 0..1.
double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toSrgb(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }

// Steps between two stops of a linear-RGB gradient; cairo blends in sRGB between them.
constexpr int kLinearRgbSteps = 8;

// Stops as players sample them into a 256-entry ramp. The file may list them in any order:
// players sort them by ratio first, keeping the file's order among equal ratios. A stop
// never shares an entry with the one before it, so stops with the same ratio step one entry
// apart, each colour held flat over its entry, and those pushed past the last entry are lost.
std::vector<swf::GradientStop> sampledStops(std::vector<swf::GradientStop> all) {
    // Example: ratios 0 red, 128 green, 128 blue, 255 white. Blue is moved to 129, so a green stop
    // is added at 129 before it: green stays flat over 128..129, then there is a hard step to
    // blue. A stop moved past 255 ends the list, and every stop after it is dropped.
    std::ranges::stable_sort(all, {}, &swf::GradientStop::ratio);
    std::vector<swf::GradientStop> out;
    int previous = -1;
    for (const swf::GradientStop& stop : all) {
        const int ratio = std::max<int>(stop.ratio, previous + 1);
        if (ratio > 255) {
            break;
        }
        if (ratio != stop.ratio && !out.empty()) {
            out.push_back({static_cast<std::uint8_t>(ratio), out.back().color});
        }
        out.push_back({static_cast<std::uint8_t>(ratio), stop.color});
        previous = ratio;
    }
    return out;
}

void addStops(cairo_pattern_t* pattern, const swf::Gradient& gradient, const swf::ColorTransform& color) {
    const std::vector<swf::GradientStop> stops = sampledStops(gradient.stops);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const swf::Rgba c = color.apply(stops[i].color);
        // Between each pair of stops, 7 more stops are added at k/8 of the way (for ratios 0 and
        // 128: 16, 32, …, 112). Their colours are mixed in linear light and turned back to sRGB,
        // so cairo's sRGB blending between close stops follows the linear-RGB curve. Alpha is
        // mixed straight. The colour transform is applied before mixing.
        if (i > 0 && gradient.interpolation == swf::InterpolationMode::LinearRgb) {
            const swf::Rgba p = color.apply(stops[i - 1].color);
            for (int k = 1; k < kLinearRgbSteps; ++k) {
                const double t = static_cast<double>(k) / kLinearRgbSteps;
                const auto mix = [t](std::uint8_t a, std::uint8_t b) {
                    return toSrgb(swf::lerp(toLinear(a / 255.0), toLinear(b / 255.0), t));
                };
                const double at = swf::lerp(stops[i - 1].ratio, stops[i].ratio, t) / 255.0;
                cairo_pattern_add_color_stop_rgba(pattern, at, mix(p.r, c.r), mix(p.g, c.g), mix(p.b, c.b),
                                                  swf::lerp(p.a, c.a, t) / 255.0);
            }
        }
        cairo_pattern_add_color_stop_rgba(pattern, stops[i].ratio / 255.0, c.r / 255.0, c.g / 255.0, c.b / 255.0,
                                          c.a / 255.0);
    }
}

// Area of the clip's box in device pixels, handed to the layer pool at construction.
double pictureArea(cairo_t* cr) {
    const DeviceBox clip = deviceClipExtents(cr);
    return (clip.x1 - clip.x0) * (clip.y1 - clip.y0);
}

// Both alpha terms are at or below zero. Callers skip such an object unless it is being painted as
// a mask, where colour does not count.
bool invisible(const swf::ColorTransform& c) { return c.aMul <= 0.0 && c.aAdd <= 0.0; }

}  // namespace

// Crisp edges turn anti-aliasing off for shape fills, mask coverage and the clips of scroll
// rectangles; strokes choose their own edges in paintLine.
StagePainter::StagePainter(cairo_t* cr, CharacterCache& cache, Edges edges)
    : cr_(cr), cache_(&cache), edges_(edges),
      shapeEdges_(edges == Edges::Crisp ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT), layers_(pictureArea(cr)) {}

// `work_` is never reset here, so the limit covers everything this painter draws.
void StagePainter::spend(std::size_t units) {
    work_ += units;
    if (work_ > kMaxFrameWork) {
        throw RenderError("the frame needs more than " + std::to_string(kMaxFrameWork) +
                          " drawing steps (limit of work per frame)");
    }
}

// Only the first call records the stage list and its matrix; paintPathMasked looks up masks from
// them. stageScale is the square root of |det|: a matrix scaling x by 2 and y by 8 gives 4.
void StagePainter::paintList(const player::DisplayList& list, const swf::Matrix& toDevice,
                             const swf::ColorTransform& color) {
    if (stage_ == nullptr) {
        stage_ = &list;
        stageToDevice_ = toDevice;
    }
    Context ctx;
    ctx.toDevice = toDevice;
    ctx.parentToDevice = toDevice;
    ctx.color = color;
    ctx.stageScale = std::sqrt(std::abs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
    paintRange(list.begin(), list.end(), ctx);
}

// Paints only the object's content, under `toDevice` and `color` as given: the object's own
// matrix, colour transform, masks and layers are not applied.
void StagePainter::paintContentOf(const player::DisplayObject& object, const swf::Matrix& toDevice,
                                  const swf::ColorTransform& color) {
    Context ctx;
    ctx.toDevice = toDevice;
    ctx.parentToDevice = toDevice;
    ctx.color = color;
    ctx.stageScale = std::sqrt(std::abs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
    if (invisible(color)) {
        return;
    }
    paintContent(object, ctx);
}

// Sets the stage matrix used by masks set by scripts and mask paths, but leaves `stage_` as it is.
void StagePainter::paintTree(const player::DisplayObject& root, const swf::Matrix& toDevice,
                             const swf::ColorTransform& color) {
    Context ctx;
    ctx.toDevice = toDevice;
    ctx.parentToDevice = toDevice;
    ctx.color = color;
    ctx.stageScale = std::sqrt(std::abs(toDevice.a * toDevice.d - toDevice.b * toDevice.c));
    stageToDevice_ = toDevice;
    paintObject(root, ctx);
}

// Children built by scripts. A child with a clip depth masks the siblings after it, up to the
// first sibling whose depth is negative or above the clip depth. When the clip child is hidden,
// that whole range is skipped with it. In mask mode no range is formed: clip children are drawn
// like any other child.
void StagePainter::paintChildren(const player::DisplayObject& object, const Context& ctx) {
    const auto& children = object.children;
    for (std::size_t i = 0; i < children.size();) {
        const player::DisplayObject& child = *children[i];
        if (child.isMask && !ctx.mask) {
            ++i;
            continue;
        }
        if (child.clipDepth == 0 || ctx.mask) {
            paintObject(child, ctx);
            ++i;
            continue;
        }
        const int limit = child.clipDepth;
        std::size_t last = i + 1;
        while (last < children.size() && static_cast<const player::avm2::display::DisplayNode*>(children[last])->depth >= 0 &&
               static_cast<const player::avm2::display::DisplayNode*>(children[last])->depth <= limit) {
            ++last;
        }
        if (last > i + 1 && child.visible) {
            paintMasked(child, i + 1, last, object, ctx);
        }
        i = last;
    }
}

// The content uses the caller's context and the mask uses mask mode. Children flagged as masks are
// left out of the content.
void StagePainter::paintMasked(const player::DisplayObject& mask, std::size_t from, std::size_t to,
                               const player::DisplayObject& parent, const Context& ctx) {
    Context maskCtx = ctx;
    maskCtx.mask = true;
    paintThroughMask(
        [&] {
            for (std::size_t i = from; i < to; ++i) {
                if (!parent.children[i]->isMask) {
                    paintObject(*parent.children[i], ctx);
                }
            }
        },
        mask, maskCtx);
}

// The content is rendered into one group, then the mask into an alpha-only group with shape-edge
// anti-aliasing, which is reset to the default afterwards. cairo_mask draws the content through
// the mask's alpha onto whatever `cr_` held before the two groups.
template <typename PaintContent>
void StagePainter::paintThroughMask(const PaintContent& paintContent, const player::DisplayObject& mask,
                                    const Context& maskCtx) {
    cairo_push_group(cr_);
    paintContent();
    const PatternPtr content(cairo_pop_group(cr_));
    cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
    cairo_set_antialias(cr_, shapeEdges_);
    paintObject(mask, maskCtx);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    const PatternPtr coverage(cairo_pop_group(cr_));
    cairo_set_source(cr_, content.get());
    cairo_mask(cr_, coverage.get());
}

// Entries are (depth, object) pairs in depth order. Example: a clip at depth 3 with clip depth 6,
// over objects at 4, 5, 6 and 9, masks 4, 5 and 6, and the loop goes on at 9. Clips inside a
// masked range are handled by the recursive paintRange.
void StagePainter::paintRange(player::DisplayList::const_iterator from, player::DisplayList::const_iterator to,
                              const Context& ctx) {
    for (auto it = from; it != to;) {
        const player::DisplayObject& object = it->second;
        if (object.clipDepth == 0 || ctx.mask) {
            paintObject(object, ctx);
            ++it;
            continue;
        }
        // A clip shape masks the objects above it up to its clip depth and is not drawn itself.
        const auto first = std::next(it);
        auto last = first;
        while (last != to && last->first <= object.clipDepth) {
            ++last;
        }
        if (first != last && object.visible) {
            Context maskCtx = ctx;
            maskCtx.mask = true;
            paintThroughMask([&] { paintRange(first, last, ctx); }, object, maskCtx);
        }
        it = last;
    }
}

// `parent.masking != &object` stops the recursion: paintPathMasked repaints this same object with
// `masking` set to it, and that second visit must paint plainly. A true return means the object
// was painted through its mask. Otherwise, for example when the mask path cannot be resolved,
// painting goes on unmasked.
void StagePainter::paintObject(const player::DisplayObject& object, const Context& parent) {
    if (!object.visible || parent.nesting > player::kMaxDisplayNesting || (object.isMask && !parent.mask)) {
        return;
    }
    spend(1);
    if (object.maskPath && !parent.mask && parent.masking != &object && paintPathMasked(object, parent)) {
        return;
    }
    // The object's matrix and colour are composed onto the parent's. `parentToDevice` is kept for
    // lines whose width does not scale.
    Context ctx = parent;
    ctx.parentToDevice = parent.toDevice;
    ctx.toDevice = parent.toDevice * object.matrix;
    ctx.color = parent.color * object.colorTransform;
    ctx.nesting = parent.nesting + 1;
    if (!ctx.mask && invisible(ctx.color)) {
        return;
    }
    if (object.cacheAsBitmap || object.scrollRect) {
        ctx.toDevice = snappedToPixels(ctx.toDevice);
    }
    // Checked in this order: a mask set by a script, then a scroll rectangle, then plain
    // placement. The masked path handles the scroll rectangle itself.
    if (object.mask != nullptr && !ctx.mask) {
        paintScriptMasked(object, ctx);
        return;
    }
    if (object.scrollRect) {
        paintScrolled(object, ctx);
        return;
    }
    paintPlaced(object, ctx);
}

// A mask a script set shows the object where the mask, placed where it is in the tree, covers.
void StagePainter::paintScriptMasked(const player::DisplayObject& object, const Context& placed) {
    // The mask is placed by its own parent's concatenated matrix under the stage matrix.
    // paintObject then adds the mask's own matrix. A mask with no parent sits on the stage matrix
    // alone.
    const auto& mask = static_cast<const player::avm2::display::DisplayNode&>(*object.mask);
    Context maskCtx = placed;
    maskCtx.mask = true;
    maskCtx.toDevice = stageToDevice_;
    if (mask.parent != nullptr) {
        maskCtx.toDevice = stageToDevice_ * player::avm2::display::concatenatedMatrix(*mask.parent);
    }
    // The content skips paintObject, because `placed` already holds the object's matrix and
    // colour, and going through it again would apply the script mask a second time.
    paintThroughMask(
        [&] {
            if (object.scrollRect) {
                paintScrolled(object, placed);
            } else {
                paintPlaced(object, placed);
            }
        },
        mask, maskCtx);
}

bool StagePainter::paintPathMasked(const player::DisplayObject& object, const Context& parent) {
    if (stage_ == nullptr) {
        return false;
    }
    // The mask is drawn where it stands on the stage, whatever holds the masked object.
    const player::DisplayList* list = stage_;
    const player::DisplayObject* mask = nullptr;
    swf::Matrix maskParent = stageToDevice_;
    swf::Matrix toDevice = stageToDevice_;
    // Each depth is looked up in the list reached so far, and then in the found object's sprite.
    // Example: path [2, 5] gives maskParent = stage·m2, and paintObject applies m5 itself. A
    // missing depth, or a path going on past an object that is not a sprite, returns false.
    for (const std::uint16_t depth : *object.maskPath) {
        if (list == nullptr) {
            return false;
        }
        const auto found = list->find(depth);
        if (found == list->end()) {
            return false;
        }
        spend(1);
        mask = &found->second;
        maskParent = toDevice;
        toDevice = toDevice * mask->matrix;
        list = mask->sprite ? &mask->sprite->objects() : nullptr;
    }
    if (mask == nullptr || mask == &object) {
        return false;
    }
    Context unmasked = parent;
    unmasked.masking = &object;
    // A fresh context: the mask gets the default colour and only the stage scale and nesting from
    // the masked object's side.
    Context maskCtx;
    maskCtx.toDevice = maskParent;
    maskCtx.parentToDevice = maskParent;
    maskCtx.stageScale = parent.stageScale;
    maskCtx.mask = true;
    maskCtx.nesting = parent.nesting + 1;
    paintThroughMask([&] { paintObject(object, unmasked); }, *mask, maskCtx);
    return true;
}

// A scroll rectangle shows that part of the object's content, moved to its origin; like a
// cached bitmap it sits on whole pixels.
void StagePainter::paintScrolled(const player::DisplayObject& object, const Context& placed) {
    // Example: rectangle (100,50)-(300,150) clips a 200 x 100 twip box at the object's origin. The
    // content is shifted by (−100, −50), so its point (100,50) lands at that origin. save/restore
    // limits the clip to this object.
    const swf::Rect& r = *object.scrollRect;
    const double w = static_cast<double>(r.xMax) - r.xMin;
    const double h = static_cast<double>(r.yMax) - r.yMin;
    if (w <= 0 || h <= 0 || !invertible(placed.toDevice)) {
        return;
    }
    cairo_save(cr_);
    const cairo_matrix_t m = toCairo(placed.toDevice);
    cairo_set_matrix(cr_, &m);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, w, h);
    cairo_identity_matrix(cr_);
    cairo_set_antialias(cr_, shapeEdges_);
    cairo_clip(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
    Context ctx = placed;
    ctx.toDevice = snappedToPixels(placed.toDevice * swf::Matrix{1, 0, 0, 1, -static_cast<double>(r.xMin),
                                                                 -static_cast<double>(r.yMin)});
    paintPlaced(object, ctx);
    cairo_restore(cr_);
}

// While the layer is active, `cr_` points at the layer's context and is restored before
// compositing. `inLayer` tells nested objects that a blend layer already encloses them.
void StagePainter::paintPlaced(const player::DisplayObject& object, Context ctx) {
    if (!ctx.mask && needsLayer(object)) {
        ObjectLayer layer(cr_, object, ctx.toDevice, ctx.stageScale * kTwipsPerPixel, ctx.inLayer, layers_);
        if (!layer.active()) {
            return;
        }
        ctx.inLayer = ctx.inLayer || makesBlendLayer(object);
        cairo_t* const outer = cr_;
        cr_ = layer.cairo();
        paintOpaqueBackground(cr_, object, ctx.toDevice, ctx.color);
        paintContent(object, ctx);
        // A layer that also wants coverage gets the content painted again in mask mode, as plain
        // alpha.
        if (cairo_t* coverage = layer.coverage()) {
            cr_ = coverage;
            Context covered = ctx;
            covered.mask = true;
            paintContent(object, covered);
        }
        cr_ = outer;
        layer.composite();
        return;
    }
    if (!ctx.mask) {
        paintOpaqueBackground(cr_, object, ctx.toDevice, ctx.color);
    }
    paintContent(object, ctx);
}

void StagePainter::paintContent(const player::DisplayObject& object, const Context& ctx) {
    // An object showing a bitmap draws that alone: its drawing and children are not painted.
    if (object.bitmap) {
        spend(1);
        paintBitmapView(cr_, *object.bitmap, ctx.toDevice, ctx.color, ctx.mask);
        return;
    }
    // Sprites come first: those scripts make have no character.
    if (object.sprite) {
        // The object's drawing goes under its children. `drawingBitmaps_` makes bitmap fills in it
        // read the drawing's own pixel stores. The cost counted is the first group's edge count.
        if (object.drawing && !object.drawing->shape.groups.empty()) {
            spend(object.drawing->shape.groups.front().edges.size());
            drawingBitmaps_ = &object.drawing->bitmapFills;
            paintShape(cache_->drawing(object.drawing), ctx);
            drawingBitmaps_ = nullptr;
        }
        const player::DisplayList& list = object.sprite->objects();
        // A loaded movie's objects name its own characters.
        CharacterCache* const outer = cache_;
        // `cache_` is restored on every exit, including a throw, so sibling objects look their
        // characters up in the right movie.
        cache_ = &cache_->forMovie(object.loaded);
        try {
            paintRange(list.begin(), list.end(), ctx);
        } catch (...) {
            cache_ = outer;
            throw;
        }
        cache_ = outer;
        return;
    }
    // A loaded movie's own timeline (a Loader's content) names its own characters.
    CharacterCache* const outer = cache_;
    cache_ = &cache_->forMovie(object.loaded);
    try {
        paintCharacter(object, ctx);
        if (object.drawing && !object.drawing->shape.groups.empty()) {
            spend(object.drawing->shape.groups.front().edges.size());
            drawingBitmaps_ = &object.drawing->bitmapFills;
            paintShape(cache_->drawing(object.drawing), ctx);
            drawingBitmaps_ = nullptr;
        }
        if (!object.children.empty()) {
            paintChildren(object, ctx);
        }
    } catch (...) {
        cache_ = outer;
        drawingBitmaps_ = nullptr;
        throw;
    }
    cache_ = outer;
}

void StagePainter::paintCharacter(const player::DisplayObject& object, const Context& ctx) {
    if (object.character == nullptr) {
        return;
    }
    // A button's current state is a display list of its own, painted like any range.
    if (object.buttonState) {
        paintRange(object.buttonState->begin(), object.buttonState->end(), ctx);
    } else if (std::holds_alternative<swf::Shape>(*object.character)) {
        if (const CompiledShape* shape = cache_->shape(object.characterId)) {
            paintShape(*shape, ctx);
        }
    } else if (std::holds_alternative<swf::MorphShape>(*object.character)) {
        if (const CompiledShape* shape = cache_->morph(object.characterId, object.ratio)) {
            paintShape(*shape, ctx);
        }
    } else if (std::holds_alternative<std::shared_ptr<const codecs::Bitmap>>(*object.character)) {
        paintBitmap(object.characterId, ctx);
    } else if (const auto* text = std::get_if<swf::StaticText>(object.character)) {
        for (const swf::TextRecord& record : text->records) {
            // Static text is charged one unit per glyph.
            spend(record.glyphs.size());
        }
        TextPainter(cr_, *cache_, edges_).paintStatic(*text, ctx.toDevice, ctx.color, ctx.mask);
    } else if (const auto* field = std::get_if<swf::EditText>(object.character)) {
        TextPainter(cr_, *cache_, edges_)
            .paintField(*field, ctx.toDevice, ctx.color, ctx.mask, object.text ? &*object.text : nullptr,
                        object.field.get());
    } else if (const auto* video = std::get_if<swf::VideoStream>(object.character)) {
        // A Video fed by a NetStream shows nothing until the stream has started. Without a feed,
        // the frame comes from the timeline's video stream at the object's ratio.
        if (object.feed) {
            // A NetStream's pictures fill the Video object's own box.
            if (object.feed->stream && object.feed->started) {
                paintVideo(cr_, cache_->videos().frame(object.feed->stream, object.feed->frame), *video,
                           ctx.toDevice, ctx.color, ctx.mask);
            }
            return;
        }
        paintVideo(cr_, cache_->videos().frame(object.characterId, *video, object.ratio), *video, ctx.toDevice,
                   ctx.color, ctx.mask);
    }
}

void StagePainter::paintBitmap(std::uint16_t id, const Context& ctx) {
    cairo_surface_t* surface = cache_->bitmap(id);
    if (surface == nullptr) {
        return;
    }
    // Bitmap pixels go to twips, then to device. The rectangle is the bitmap's size in pixels
    // under that matrix, and the fill style carries the same scaling, so texels line up with the
    // rectangle.
    const swf::Matrix toDevice = ctx.toDevice * swf::Matrix{kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0};
    if (!invertible(toDevice)) {
        return;
    }
    const cairo_matrix_t m = toCairo(toDevice);
    cairo_set_matrix(cr_, &m);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    cairo_identity_matrix(cr_);
    swf::FillStyle style;
    style.kind = swf::FillKind::Bitmap;
    style.bitmapId = id;
    style.matrix = {kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0};
    if (ctx.mask) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    } else if (!setFillSource(style, ctx)) {
        return;
    }
    cairo_fill(cr_);
}

// Within a group, fills are drawn before lines, so a group's strokes lie over its fills; later
// groups cover earlier ones.
void StagePainter::paintShape(const CompiledShape& shape, const Context& ctx) {
    if (!invertible(ctx.toDevice)) {
        return;  // scaled to nothing
    }
    for (const CompiledGroup& group : shape.groups) {
        for (const CompiledFill& fill : group.fills) {
            paintFill(fill, shape.nonZeroWinding, ctx);
        }
        for (const CompiledLine& line : group.lines) {
            paintLine(line, ctx);
        }
    }
}

// Cairo stores the appended path in device coordinates under the current matrix. Resetting to
// identity afterwards makes the pattern matrices and line widths that follow work in device space.
// Every path element costs one unit.
void StagePainter::appendPath(const cairo_path_t* path, const Context& ctx) {
    spend(static_cast<std::size_t>(path->num_data));
    const cairo_matrix_t m = toCairo(ctx.toDevice);
    cairo_set_matrix(cr_, &m);
    cairo_new_path(cr_);
    cairo_append_path(cr_, path);
    cairo_identity_matrix(cr_);
}

// The shape's winding flag chooses the fill rule. The anti-aliasing setting is saved and restored
// so that it affects only this fill.
void StagePainter::paintFill(const CompiledFill& fill, bool nonZero, const Context& ctx) {
    appendPath(fill.path.get(), ctx);
    cairo_set_fill_rule(cr_, nonZero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (ctx.mask) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    } else if (!setFillSource(*fill.style, ctx)) {
        return;
    }
    const cairo_antialias_t saved = cairo_get_antialias(cr_);
    cairo_set_antialias(cr_, shapeEdges_);
    cairo_fill(cr_);
    cairo_set_antialias(cr_, saved);
}

void StagePainter::paintLine(const CompiledLine& line, const Context& ctx) {
    const swf::LineStyle& style = *line.style;
    const swf::Matrix& m = ctx.toDevice;
    // A scaled line is stroked with a pen transformed like the object, so that a squeezed
    // circle's ring thins where the circle does. A line that scales on neither axis ignores
    // the placement of its own shape only, as players draw it: its pen follows the timeline
    // that holds the shape. A line that scales on one axis keeps a round pen sized by it.
    const bool fixedWidth = style.noHScale && style.noVScale;
    // Example: width 20 under a uniform scale of 0.05 gives deviceWidth 1.0, which is hinted: the
    // path moves to pixel centres and is stroked 1 pixel wide. Under a scale of 0.1 the width is
    // 2, and the stroke uses the object pen. Under 0.02 the width of 0.4 is drawn at 1 pixel.
    const swf::Matrix& penMatrix = fixedWidth ? ctx.parentToDevice : m;
    const double areaScale = std::sqrt(std::abs(penMatrix.a * penMatrix.d - penMatrix.b * penMatrix.c));
    const bool oneAxis = style.noHScale != style.noVScale;
    // With only horizontal scaling off, the width follows the length the matrix gives the y unit
    // vector; with only vertical scaling off, the x unit vector.
    const double axisScale = style.noHScale ? std::hypot(m.c, m.d) : std::hypot(m.a, m.b);
    // Thin lines never vanish: a hairline is one pixel wide.
    const double deviceWidth = style.width * (oneAxis ? axisScale : areaScale);
    const bool hinted = hintedWidth(deviceWidth);
    const bool objectPen = !oneAxis && !hinted && deviceWidth >= 1.0 && invertible(penMatrix);
    appendPath(line.path.get(), ctx);
    if (hinted) {
        snapPathToPixelCentres(cr_);
    }
    // Cairo takes one cap for both ends, so the start cap is used.
    cairo_set_line_cap(cr_, capOf(style.startCap));
    cairo_set_line_join(cr_, joinOf(style.join));
    cairo_set_miter_limit(cr_, std::max(1.0, style.miterLimit));
    if (ctx.mask) {
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
    } else if (style.fill) {
        if (!setFillSource(*style.fill, ctx)) {
            return;
        }
    } else {
        setColor(cr_, ctx.color.apply(style.color));
    }
    // With the object pen, the matrix is set to the pen matrix so that cairo_stroke widens in pen
    // space. The path already stored in device space stays where it is. The identity is restored
    // after the stroke.
    if (objectPen) {
        const cairo_matrix_t pen = toCairo(penMatrix);
        cairo_set_matrix(cr_, &pen);
        cairo_set_line_width(cr_, style.width);
    } else {
        cairo_set_line_width(cr_, std::max(1.0, deviceWidth));
    }
    // Crisp lines are inked like fills. A pen thinner than a pixel somewhere, and the
    // approximate pen of a line scaled on one axis, keep smooth edges so they do not break up
    // into dashes.
    const cairo_antialias_t saved = cairo_get_antialias(cr_);
    // Example: width 20 under a pen scaling x by 0.2 and y by 0.04 has deviceWidth 20·sqrt(0.008)
    // ≈ 1.79, so the object pen is used. Its thinnest side is 20·0.04 = 0.8, so default
    // anti-aliasing is kept.
    const double thinnest = objectPen ? style.width * smallestScale(penMatrix) : deviceWidth;
    if (!oneAxis && thinnest >= 1.0) {
        cairo_set_antialias(cr_, shapeEdges_);
    }
    cairo_stroke(cr_);
    cairo_set_antialias(cr_, saved);
    cairo_identity_matrix(cr_);
}

bool StagePainter::setStoreSource(const swf::FillStyle& style, const Context& ctx) {
    // Bitmap ids in a drawing index its own stores; an id out of range or an empty slot gives no
    // source.
    if (style.bitmapId >= drawingBitmaps_->size() || !(*drawingBitmaps_)[style.bitmapId]) {
        return false;
    }
    SurfacePtr surface = surfaceOver(*(*drawingBitmaps_)[style.bitmapId]);
    // A colour transform works on a transformed copy, never on the store's pixels.
    if (surface && !ctx.color.isIdentity()) {
        surface = transformedCopy(surface.get(), ctx.color);
    }
    if (!surface) {
        return false;
    }
    PatternPtr pattern(cairo_pattern_create_for_surface(surface.get()));
    cairo_pattern_set_extend(pattern.get(), style.repeating ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern.get(), style.smoothed ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    if (!setPatternMatrix(pattern.get(), ctx.toDevice * style.matrix)) {
        return false;
    }
    cairo_set_source(cr_, pattern.get());
    return true;
}

bool StagePainter::setFillSource(const swf::FillStyle& style, const Context& ctx) {
    switch (style.kind) {
    case swf::FillKind::Solid:
        setColor(cr_, ctx.color.apply(style.color));
        return true;
    case swf::FillKind::LinearGradient:
    case swf::FillKind::RadialGradient:
    case swf::FillKind::FocalRadialGradient: {
        const auto& stops = style.gradient.stops;
        if (stops.empty()) {
            return false;
        }
        // The gradients are built on the unit square: a linear gradient runs from x = −1 to 1, and
        // a radial one has radius 1 with its focus moved along x. `unit` scales this to the
        // 32768-twip square.
        PatternPtr pattern(
            style.kind == swf::FillKind::LinearGradient
                ? cairo_pattern_create_linear(-1, 0, 1, 0)
                : cairo_pattern_create_radial(style.gradient.focalPoint, 0, 0, 0, 0, 1));
        addStops(pattern.get(), style.gradient, ctx.color);
        cairo_pattern_set_extend(pattern.get(), extendOf(style.gradient.spread));
        const swf::Matrix unit{kGradientHalf, 0, 0, kGradientHalf, 0, 0};
        if (!setPatternMatrix(pattern.get(), ctx.toDevice * style.matrix * unit)) {
            // A gradient squeezed flat shows its last colour.
            setColor(cr_, ctx.color.apply(stops.back().color));
            return true;
        }
        cairo_set_source(cr_, pattern.get());
        return true;
    }
    case swf::FillKind::Bitmap: {
        if (drawingBitmaps_ != nullptr) {
            return setStoreSource(style, ctx);
        }
        cairo_surface_t* surface = cache_->bitmap(style.bitmapId);
        if (surface == nullptr) {
            return false;
        }
        // `transformed` keeps the copy alive while the pattern is created; the pattern then holds
        // its own reference.
        SurfacePtr transformed;
        if (!ctx.color.isIdentity()) {
            transformed = cache_->transformedBitmap(style.bitmapId, ctx.color);
            if (!transformed) {
                return false;
            }
            surface = transformed.get();
        }
        PatternPtr pattern(cairo_pattern_create_for_surface(surface));
        cairo_pattern_set_extend(pattern.get(), style.repeating ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern.get(), style.smoothed ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        if (!setPatternMatrix(pattern.get(), ctx.toDevice * style.matrix)) {
            return false;
        }
        cairo_set_source(cr_, pattern.get());
        return true;
    }
    }
    // Reached for any fill kind that no case handles.
    return false;
}

}  // namespace lumigrab::render
