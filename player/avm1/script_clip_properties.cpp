// The properties of display objects that scripts read and set by name: the numeric ones
// (script_clip.h), _visible, _name, _target, scrollRect and a text field's text.
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace lumigrab::player::avm1 {

std::optional<Value> Machine::clipProperty(const Clip& clip, const DisplayPath& path, const std::string& name) {
    const DisplayObject* o = clip.object;
    if (const swf::EditText* field = fieldOf(o); field != nullptr && (name == "text" || name == "htmlText")) {
        return o->text ? o->text->value : field->initialText;
    }
    std::size_t visited = 0;
    const std::optional<double> number = numericProperty(clip, name, root_, visited);
    step(visited);
    if (number) {
        return *number;
    }
    if (name == "_visible") {
        return o == nullptr || o->visible;
    }
    if (name == "_name") {
        return o != nullptr ? o->name : std::string();
    }
    if (name == "_target") {
        return targetPath(path);
    }
    if (name == "scrollRect") {
        if (o == nullptr || !o->scrollRect) {
            return Undefined{};
        }
        const swf::Rect& r = *o->scrollRect;
        return rectangle({r.xMin / kTwipsPerPixel, r.yMin / kTwipsPerPixel, (r.xMax - r.xMin) / kTwipsPerPixel,
                          (r.yMax - r.yMin) / kTwipsPerPixel});
    }
    return std::nullopt;
}

// Sets a display property; false when `name` is none.
bool Machine::setClipProperty(const Clip& clip, const std::string& name, const Value& value) {
    DisplayObject* o = clip.object;
    if (const swf::EditText* field = fieldOf(o); field != nullptr && (name == "text" || name == "htmlText")) {
        std::string text = toString(value);
        if (text.size() > kMaxScriptString) {
            throw Halt{};
        }
        o->text = FieldText{std::move(text), name == "htmlText" && field->html};
        return true;
    }
    std::size_t visited = 0;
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
    return false;
}

// A rectangle object's box in twips; anything else clears the scroll rectangle.
std::optional<swf::Rect> Machine::scrollRectOf(const Value& value) {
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
    const std::int32_t w = std::max(0, toTwips(v[2]));
    const std::int32_t h = std::max(0, toTwips(v[3]));
    return swf::Rect{x, x + w, y, y + h};
}

}  // namespace lumigrab::player::avm1
