/*
 * Computes an object's device-space bounding box by walking its drawing, its children and its
 * character recursively. Each rectangle's corners are mapped through the accumulated matrix to
 * grow one optional box. An empty result means nothing contributed.
 */
#include "filter_bounds.h"

#include <algorithm>
#include <variant>

namespace lumigrab::render {
namespace {

// A picture of `width` x `height` pixels placed on its own, in twips.
swf::Rect pixelRect(int width, int height) {
    return {0, static_cast<std::int32_t>(width * swf::kTwipsPerPixel), 0,
            static_cast<std::int32_t>(height * swf::kTwipsPerPixel)};
}

// All four corners are transformed because rotation or skew can make any of them the extreme one.
void add(std::optional<DeviceBox>& box, const swf::Rect& r, const swf::Matrix& m) {
    const double xs[2] = {static_cast<double>(r.xMin), static_cast<double>(r.xMax)};
    const double ys[2] = {static_cast<double>(r.yMin), static_cast<double>(r.yMax)};
    for (const double x : xs) {
        for (const double y : ys) {
            const double dx = m.a * x + m.c * y + m.tx;
            const double dy = m.b * x + m.d * y + m.ty;
            if (!box) {
                box = DeviceBox{dx, dy, dx, dy};
            } else {
                box->x0 = std::min(box->x0, dx);
                box->y0 = std::min(box->y0, dy);
                box->x1 = std::max(box->x1, dx);
                box->y1 = std::max(box->y1, dy);
            }
        }
    }
}

void addList(std::optional<DeviceBox>& box, const player::DisplayList& list, const swf::Matrix& toDevice, int nesting);

void addObject(std::optional<DeviceBox>& box, const player::DisplayObject& o, const swf::Matrix& m, int nesting) {
    // Past the nesting limit a subtree adds nothing, which bounds the recursion on deep trees.
    if (nesting > player::kMaxDisplayNesting) {
        return;
    }
    if (o.sprite) {  // sprites scripts make have no character
        if (o.drawing && !o.drawing->shape.groups.empty()) {
            add(box, o.drawing->shape.bounds, m);
        }
        // A sprite's bounds are its own drawing plus its timeline's objects. It returns here, so
        // script children and a character are not looked at.
        addList(box, o.sprite->objects(), m, nesting + 1);
        return;
    }
    // What a script tree gives an object: its drawing and its children.
    if (o.drawing && !o.drawing->shape.groups.empty()) {
        add(box, o.drawing->shape.bounds, m);
    }
    for (const player::DisplayObject* child : o.children) {
        // Hidden children and masks are left out; each child's matrix is composed after the
        // parent's.
        if (child->visible && !child->isMask) {
            addObject(box, *child, m * child->matrix, nesting + 1);
        }
    }
    if (o.character == nullptr) {
        return;
    } else if (o.buttonState) {
        addList(box, *o.buttonState, m, nesting + 1);
    } else if (const auto* shape = std::get_if<swf::Shape>(o.character)) {
        add(box, shape->bounds, m);
    } else if (const auto* morph = std::get_if<swf::MorphShape>(o.character)) {
        // The bounds of both end shapes are added.
        add(box, morph->startBounds, m);
        add(box, morph->endBounds, m);
    } else if (const auto* bitmap = std::get_if<std::shared_ptr<const codecs::Bitmap>>(o.character)) {
        // A null bitmap pointer adds nothing.
        if (*bitmap) {
            add(box, pixelRect((*bitmap)->width, (*bitmap)->height), m);
        }
    } else if (const auto* text = std::get_if<swf::StaticText>(o.character)) {
        // Static text bounds pass through the text's own matrix as well.
        add(box, text->bounds, m * text->matrix);
    } else if (const auto* field = std::get_if<swf::EditText>(o.character)) {
        add(box, field->bounds, m);
    } else if (const auto* video = std::get_if<swf::VideoStream>(o.character)) {
        add(box, pixelRect(video->width, video->height), m);
    }
}

void addList(std::optional<DeviceBox>& box, const player::DisplayList& list, const swf::Matrix& toDevice, int nesting) {
    for (const auto& [depth, child] : list) {
        if (child.visible) {
            // Nesting is passed unchanged because callers have already counted this level.
            addObject(box, child, toDevice * child.matrix, nesting);
        }
    }
}

}  // namespace

std::optional<DeviceBox> deviceBounds(const player::DisplayObject& object, const swf::Matrix& toDevice) {
    std::optional<DeviceBox> box;
    // Stays nullopt when no rectangle is added, as for an object with no drawing, no visible
    // children and no character.
    addObject(box, object, toDevice, 0);
    return box;
}

}  // namespace lumigrab::render
