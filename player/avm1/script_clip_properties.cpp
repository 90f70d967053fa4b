// The properties of display objects that scripts read and set by name: the numeric ones
// (script_clip.h), _visible, _name, _target, scrollRect, and a text field's own
// (script_text_field.cpp).
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace lumigrab::player::avm1 {

std::optional<Value> Machine::clipProperty(const Clip& clip, const DisplayPath& path, const std::string& name) {
    const DisplayObject* o = clip.object;
    // A text field's own properties come first. A name the field does not handle falls through to
    // the clip properties.
    if (fieldOf(o) != nullptr) {
        if (std::optional<Value> property = fieldProperty(*clip.object, name)) {
            return property;
        }
    }
    // Measuring for `_width` and `_height` counts the objects it visits; that count is charged to
    // the step budget afterwards.
    std::size_t visited = 0;
    const std::optional<double> number = numericProperty(clip, name, root_, visited);
    step(visited);
    if (number) {
        return *number;
    }
    if (name == "_visible") {
        // The main timeline has no object: it reads as visible, and its name as an empty string.
        return o == nullptr || o->visible;
    }
    if (name == "_name") {
        return o != nullptr ? o->name : std::string();
    }
    if (name == "_target") {
        return targetPath(path);
    }
    if (name == "transform") {
        return transformOf(ClipRef{path});
    }
    if (o != nullptr && name == "filters") {
        return filtersOf(*o);
    }
    if (o != nullptr && name == "blendMode") {
        return blendModeName(o->blendMode);
    }
    if (o != nullptr && name == "cacheAsBitmap") {
        return o->cacheAsBitmap;
    }
    if (o != nullptr && name == "opaqueBackground") {
        if (!o->opaqueBackground) {
            return Value(Null{});
        }
        const swf::Rgba c = *o->opaqueBackground;
        // Packed as 0xRRGGBB with alpha dropped; r 255, g 0, b 0 gives 16711680.
        return static_cast<double>(c.r << 16 | c.g << 8 | c.b);
    }
    if (name == "scrollRect") {
        if (o == nullptr || !o->scrollRect) {
            return Undefined{};
        }
        const swf::Rect& r = *o->scrollRect;
        // Converted from twips to pixels as x, y, width and height.
        return rectangle({r.xMin / kTwipsPerPixel, r.yMin / kTwipsPerPixel, (r.xMax - r.xMin) / kTwipsPerPixel,
                          (r.yMax - r.yMin) / kTwipsPerPixel});
    }
    return std::nullopt;
}

// Sets a display property; false when `name` is none.
bool Machine::setClipProperty(const Clip& clip, const std::string& name, const Value& value) {
    DisplayObject* o = clip.object;
    if (fieldOf(o) != nullptr && setFieldProperty(*o, name, value)) {
        return true;
    }
    std::size_t visited = 0;
    // These three are handled below, so their values are never converted to numbers here.
    const bool numeric = name != "_visible" && name != "_name" && name != "scrollRect" &&
                         setNumericProperty(clip, name, toNumber(value), root_, visited);
    step(visited);
    if (numeric) {
        return true;
    }
    if (name == "_visible") {
        if (o != nullptr) {
            o->visible = toBool(value);
        }
        // On the main timeline the set changes nothing but still counts as handled, as do `_name`
        // and `scrollRect`.
        return true;
    }
    if (name == "_name") {
        if (o != nullptr) {
            o->name = toString(value);
        }
        return true;
    }
    if (name == "scrollRect") {
        if (o != nullptr) {
            o->scrollRect = scrollRectOf(value);
        }
        return true;
    }
    // A transform given whole: its matrix and colour become the clip's.
    if (name == "transform") {
        // The main timeline takes the change in its own placement. Only a matrix or colour given
        // as an object replaces the current one.
        swf::Placement* own = o != nullptr ? &o->placement() : clip.timeline != nullptr ? &clip.timeline->ownPlacement() : nullptr;
        if (own != nullptr && std::holds_alternative<ObjectRef>(value)) {
            const Value matrix = getMember(value, "matrix");
            const Value color = getMember(value, "colorTransform");
            if (std::holds_alternative<ObjectRef>(matrix)) {
                own->matrix = matrixFrom(matrix);
            }
            if (std::holds_alternative<ObjectRef>(color)) {
                own->colorTransform = colorTransformFrom(color);
            }
            if (o != nullptr) {
                o->transformedByScript = true;
            }
        }
        return true;
    }
    // The remaining properties exist only on objects, so on the main timeline they report false.
    if (o == nullptr) {
        return false;
    }
    if (name == "filters") {
        setFilters(*o, value);
        return true;
    }
    if (name == "blendMode") {
        // A mode name that is not recognised leaves the blend mode unchanged.
        if (const std::optional<swf::BlendMode> mode = blendModeOf(value, conv_)) {
            o->blendMode = *mode;
        }
        return true;
    }
    if (name == "cacheAsBitmap") {
        o->cacheAsBitmap = toBool(value);
        return true;
    }
    if (name == "opaqueBackground") {
        if (std::holds_alternative<Undefined>(value) || std::holds_alternative<Null>(value)) {
            o->opaqueBackground.reset();
        } else {
            const double n = toNumber(value);
            // Clamped to 0..0xFFFFFF, with NaN giving 0; the result is always opaque. For example
            // 0x336699 gives r 0x33, g 0x66, b 0x99.
            const auto c = static_cast<std::uint32_t>(std::isfinite(n) ? std::clamp(n, 0.0, 16777215.0) : 0.0);
            o->opaqueBackground = swf::Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                            static_cast<std::uint8_t>(c), 255};
        }
        return true;
    }
    return false;
}

// A rectangle object's box in twips; anything else clears the scroll rectangle.
std::optional<swf::Rect> Machine::scrollRectOf(const Value& value) {
    // Null, undefined or any value that is not an object clears the rectangle, as does any member
    // that is not finite.
    if (!std::holds_alternative<ObjectRef>(value)) {
        return std::nullopt;
    }
    double v[4] = {};
    const char* names[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
        v[i] = toNumber(getMember(value, names[i]));
        if (!std::isfinite(v[i])) {
            return std::nullopt;
        }
    }
    const std::int32_t x = toTwips(v[0]);
    const std::int32_t y = toTwips(v[1]);
    // A negative width or height becomes 0, so the box never inverts: x 10 with width -5 gives
    // xMin equal to xMax.
    const std::int32_t w = std::max(0, toTwips(v[2]));
    const std::int32_t h = std::max(0, toTwips(v[3]));
    return swf::Rect{x, x + w, y, y + h};
}

}  // namespace lumigrab::player::avm1
