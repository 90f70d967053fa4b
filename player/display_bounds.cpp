/*
 * Finds the box, in twips, a display object covers in its parent's space: its own content united
 * with its children's boxes, mapped through its matrix. boundsInParent calls contentBounds, which
 * calls ownBounds and then boundsInParent for each child, recursing down the tree. An empty
 * optional means nothing to bound and unite skips it. The caller's visited counter grows once per
 * ownBounds call.
 */
#include "display_bounds.h"

#include <algorithm>
#include <memory>
#include <variant>

namespace lumigrab::player {
namespace {

Box boxOf(const swf::Rect& r) {
    return {static_cast<double>(r.xMin), static_cast<double>(r.yMin), static_cast<double>(r.xMax),
            static_cast<double>(r.yMax)};
}

// An empty `more` changes nothing and an empty `into` takes `more` whole, so a result stays empty
// only when no part had bounds.
void unite(std::optional<Box>& into, const std::optional<Box>& more) {
    if (!more) {
        return;
    }
    if (!into) {
        into = more;
        return;
    }
    into->xMin = std::min(into->xMin, more->xMin);
    into->yMin = std::min(into->yMin, more->yMin);
    into->xMax = std::max(into->xMax, more->xMax);
    into->yMax = std::max(into->yMax, more->yMax);
}

std::optional<Box> characterBounds(const DisplayObject& object, std::size_t& visited);

std::optional<Box> listBounds(const DisplayList& list, std::size_t& visited) {
    std::optional<Box> all;
    for (const auto& [depth, child] : list) {
        unite(all, boundsInParent(child, visited));
    }
    return all;
}

}  // namespace

Box transformed(const Box& box, const swf::Matrix& m) {
    const double xs[] = {box.xMin, box.xMax};
    const double ys[] = {box.yMin, box.yMax};
    // All four corners are mapped and their extremes kept, since rotation, skew or a negative
    // scale can move any corner furthest; e.g. {0, 0, 10, 20} with a = -1, d = 1 gives {-10, 0, 0,
    // 20}.
    Box out{m.a * box.xMin + m.c * box.yMin + m.tx, m.b * box.xMin + m.d * box.yMin + m.ty, 0, 0};
    out.xMax = out.xMin;
    out.yMax = out.yMin;
    for (const double x : xs) {
        for (const double y : ys) {
            const double px = m.a * x + m.c * y + m.tx;
            const double py = m.b * x + m.d * y + m.ty;
            out.xMin = std::min(out.xMin, px);
            out.xMax = std::max(out.xMax, px);
            out.yMin = std::min(out.yMin, py);
            out.yMax = std::max(out.yMax, py);
        }
    }
    return out;
}

std::optional<Box> contentBounds(const DisplayObject& object, std::size_t& visited) {
    std::optional<Box> all = ownBounds(object, visited);
    for (const DisplayObject* child : object.children) {
        // Checked before each child, so once the walk passes kMaxDisplayObjects the later children
        // are left out; listBounds has no such check.
        if (visited > kMaxDisplayObjects) break;
        unite(all, boundsInParent(*child, visited));
    }
    return all;
}

std::optional<Box> ownBounds(const DisplayObject& object, std::size_t& visited) {
    ++visited;
    if (object.bitmap) {
        const auto& pixels = object.bitmap->pixels;
        // A bitmap with no pixels, or disposed ones, has no own bounds, and its drawing is not
        // consulted.
        if (!pixels || pixels->disposed()) {
            return std::nullopt;
        }
        return Box{0, 0, pixels->width() * swf::kTwipsPerPixel, pixels->height() * swf::kTwipsPerPixel};
    }
    std::optional<Box> drawn;
    // A drawing adds its shape's bounds only when it has groups.
    if (object.drawing && !object.drawing->shape.groups.empty()) {
        drawn = boxOf(object.drawing->shape.bounds);
    }
    // A sprite's display list takes the place of its character; the drawing is united on top of
    // either.
    std::optional<Box> shown = object.sprite ? listBounds(object.sprite->objects(), visited) : characterBounds(object, visited);
    unite(shown, drawn);
    return shown;
}

namespace {

std::optional<Box> characterBounds(const DisplayObject& object, std::size_t& visited) {
    if (object.buttonState) {
        return listBounds(*object.buttonState, visited);
    }
    if (object.character == nullptr) {
        return std::nullopt;
    }
    if (const auto* shape = std::get_if<swf::Shape>(object.character)) {
        return boxOf(shape->bounds);
    }
    if (const auto* morph = std::get_if<swf::MorphShape>(object.character)) {
        // ratio runs 0..65535 from start to end bounds; ratio 32768 gives t of about 0.5, so xMin
        // 0 at the start and 200 at the end becomes about 100.
        const double t = object.ratio / 65535.0;
        const Box a = boxOf(morph->startBounds);
        const Box b = boxOf(morph->endBounds);
        return Box{swf::lerp(a.xMin, b.xMin, t), swf::lerp(a.yMin, b.yMin, t), swf::lerp(a.xMax, b.xMax, t),
                   swf::lerp(a.yMax, b.yMax, t)};
    }
    if (const auto* bitmap = std::get_if<std::shared_ptr<const codecs::Bitmap>>(object.character)) {
        return Box{0, 0, (*bitmap)->width * swf::kTwipsPerPixel, (*bitmap)->height * swf::kTwipsPerPixel};
    }
    if (const auto* text = std::get_if<swf::StaticText>(object.character)) {
        return boxOf(text->bounds);
    }
    if (const auto* field = std::get_if<swf::EditText>(object.character)) {
        return boxOf(field->bounds);
    }
    if (const auto* video = std::get_if<swf::VideoStream>(object.character)) {
        return Box{0, 0, video->width * swf::kTwipsPerPixel, video->height * swf::kTwipsPerPixel};
    }
    return std::nullopt;
}

}  // namespace

std::optional<Box> boundsInParent(const DisplayObject& object, std::size_t& visited) {
    // With a scroll rectangle only its width and height from the origin count; the content is not
    // walked and visited does not grow.
    if (object.scrollRect) {
        const swf::Rect& r = *object.scrollRect;
        return transformed({0, 0, static_cast<double>(r.xMax - r.xMin), static_cast<double>(r.yMax - r.yMin)},
                           object.matrix);
    }
    const std::optional<Box> content = contentBounds(object, visited);
    if (!content) {
        return std::nullopt;
    }
    return transformed(*content, object.matrix);
}

}  // namespace lumigrab::player
