// flash.text.TextField: the field's state is player/text_field.h, as for ActionScript 1/2, so
// that the painter draws both alike. A field a timeline places starts from its DefineEditText;
// `new TextField()` from an empty box of 100 by 100 pixels.
#include "player/avm2/display/display_classes.h"
#include "player/text_field.h"
#include "player/text_layout.h"

#include <algorithm>
#include <cmath>
#include <variant>

namespace lumigrab::player::avm2::text {
namespace {

using display::DisplayNode;

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// The node's field state, made from what it shows the first time it is needed.
TextField* fieldOf(Machine& vm, Value self) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr) return nullptr;
    if (!n->field) {
        const auto* edit = n->character != nullptr ? std::get_if<swf::EditText>(n->character) : nullptr;
        n->field = std::make_unique<TextField>(edit != nullptr ? *edit : scriptField(2000, 2000));
        n->field->background = edit != nullptr && edit->border;
        n->character = &n->field->character;
    }
    return n->field.get();
}

Value fieldInit(Machine& vm, Value self, std::span<const Value>) {
    display::ensureNode<DisplayNode>(vm, self);
    fieldOf(vm, self);
    return Value();
}

Value str(Machine& vm, const std::string& s) { return Value::string(vm.intern(s)); }

std::string contentOf(const DisplayNode& n) {
    const auto& edit = std::get<swf::EditText>(*n.character);
    return n.text ? n.text->value : edit.initialText;
}

Value getText(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr || fieldOf(vm, self) == nullptr) return Value();
    const auto& edit = std::get<swf::EditText>(*n->character);
    const bool html = n->text ? n->text->html : edit.html;
    if (!html) return str(vm, contentOf(*n));
    std::u32string all;
    for (const swf::TextRun& run : swf::htmlTextRuns(contentOf(*n), {})) all += run.text;
    std::ranges::replace(all, U'\n', U'\r');
    std::string out;
    for (const char32_t c : all) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string();
    return str(vm, out);
}

Value setText(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    n->text = FieldText{vm.toString(arg(a, 0)), false};
    f->runs.reset();
    return Value();
}

Value getHtmlText(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    if (n == nullptr || fieldOf(vm, self) == nullptr) return Value();
    return str(vm, contentOf(*n));
}

Value setHtmlText(Machine& vm, Value self, std::span<const Value> a) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    if (n == nullptr || f == nullptr) return Value();
    n->text = FieldText{vm.toString(arg(a, 0)), true};
    f->runs.reset();
    return Value();
}

swf::Rgba rgbOf(double n) {
    const auto v = static_cast<std::uint32_t>(std::isfinite(n) ? static_cast<std::int64_t>(n) : 0);
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}
double numberOf(swf::Rgba c) { return (c.r << 16) | (c.g << 8) | c.b; }

// A flag of the field's settings, by member pointer.
template <bool swf::EditText::*Flag>
Value getFlag(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::boolean(f->settings().*Flag);
}
template <bool swf::EditText::*Flag>
Value setFlag(Machine& vm, Value self, std::span<const Value> a) {
    if (TextField* f = fieldOf(vm, self)) f->settings().*Flag = toBoolean(arg(a, 0));
    return Value();
}

template <swf::Rgba TextField::*Colour>
Value getColour(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::number(numberOf(f->*Colour));
}
template <swf::Rgba TextField::*Colour>
Value setColour(Machine& vm, Value self, std::span<const Value> a) {
    if (TextField* f = fieldOf(vm, self)) f->*Colour = rgbOf(vm.toNumber(arg(a, 0)));
    return Value();
}

Value getBackground(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::boolean(f->background);
}
Value setBackground(Machine& vm, Value self, std::span<const Value> a) {
    if (TextField* f = fieldOf(vm, self)) f->background = toBoolean(arg(a, 0));
    return Value();
}

Value getTextColor(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    return f == nullptr ? Value() : Value::number(numberOf(f->settings().color));
}
Value setTextColor(Machine& vm, Value self, std::span<const Value> a) {
    if (TextField* f = fieldOf(vm, self)) {
        f->settings().color = rgbOf(vm.toNumber(arg(a, 0)));
        if (f->format) f->format->text.color = f->settings().color;
    }
    return Value();
}

// A field's width and height are its box's: the text keeps its size.
template <bool Width>
Value getSize(Machine& vm, Value self, std::span<const Value>) {
    TextField* f = fieldOf(vm, self);
    if (f == nullptr) return Value();
    const swf::Rect& b = f->settings().bounds;
    return Value::number((Width ? b.xMax - b.xMin : b.yMax - b.yMin) / swf::kTwipsPerPixel);
}
template <bool Width>
Value setSize(Machine& vm, Value self, std::span<const Value> a) {
    TextField* f = fieldOf(vm, self);
    const double v = vm.toNumber(arg(a, 0));
    if (f == nullptr || !std::isfinite(v)) return Value();
    const auto twips = static_cast<std::int32_t>(std::clamp(std::round(v * swf::kTwipsPerPixel), 0.0, 1e9));
    swf::Rect& b = f->settings().bounds;
    (Width ? b.xMax : b.yMax) = (Width ? b.xMin : b.yMin) + twips;
    return Value();
}

template <bool Width>
Value textSize(Machine& vm, Value self, std::span<const Value>) {
    DisplayNode* n = display::nodeOf(vm, self);
    TextField* f = fieldOf(vm, self);
    const swf::Movie* movie = display::world(vm).movie;
    if (n == nullptr || f == nullptr || movie == nullptr) return Value::number(0);
    const bool html = n->text ? n->text->html : f->settings().html;
    const FieldFormat format = f->format ? *f->format : defaultFormat(*movie, f->settings(), html);
    const std::string content = contentOf(*n);
    const auto runs = html ? swf::htmlTextRuns(content, format.text) : swf::plainTextRuns(content, format.text);
    TextMetrics metrics(*movie);
    metrics.preferFont(f->settings().fontId);
    const TextLayout layout = layoutText(withParagraph(f->settings(), format.paragraph), runs, metrics);
    return Value::number(std::round(Width ? layout.textWidth : layout.textHeight) / swf::kTwipsPerPixel);
}

}  // namespace

void installTextField(Machine& vm) {
    auto& c = display::world(vm).classes;
    Class* field = vm.defineClass("flash.text.TextField", c.interactiveObject, fieldInit);
    Traits& t = field->instanceTraits;
    vm.defineGetter(t, "text", getText);
    vm.defineSetter(t, "text", setText);
    vm.defineGetter(t, "htmlText", getHtmlText);
    vm.defineSetter(t, "htmlText", setHtmlText);
    vm.defineGetter(t, "border", getFlag<&swf::EditText::border>);
    vm.defineSetter(t, "border", setFlag<&swf::EditText::border>);
    vm.defineGetter(t, "wordWrap", getFlag<&swf::EditText::wordWrap>);
    vm.defineSetter(t, "wordWrap", setFlag<&swf::EditText::wordWrap>);
    vm.defineGetter(t, "multiline", getFlag<&swf::EditText::multiline>);
    vm.defineSetter(t, "multiline", setFlag<&swf::EditText::multiline>);
    vm.defineGetter(t, "embedFonts", getFlag<&swf::EditText::useOutlines>);
    vm.defineSetter(t, "embedFonts", setFlag<&swf::EditText::useOutlines>);
    vm.defineGetter(t, "displayAsPassword", getFlag<&swf::EditText::password>);
    vm.defineSetter(t, "displayAsPassword", setFlag<&swf::EditText::password>);
    vm.defineGetter(t, "background", getBackground);
    vm.defineSetter(t, "background", setBackground);
    vm.defineGetter(t, "borderColor", getColour<&TextField::borderColor>);
    vm.defineSetter(t, "borderColor", setColour<&TextField::borderColor>);
    vm.defineGetter(t, "backgroundColor", getColour<&TextField::backgroundColor>);
    vm.defineSetter(t, "backgroundColor", setColour<&TextField::backgroundColor>);
    vm.defineGetter(t, "textColor", getTextColor);
    vm.defineSetter(t, "textColor", setTextColor);
    vm.defineGetter(t, "width", getSize<true>);
    vm.defineSetter(t, "width", setSize<true>);
    vm.defineGetter(t, "height", getSize<false>);
    vm.defineSetter(t, "height", setSize<false>);
    vm.defineGetter(t, "textWidth", textSize<true>);
    vm.defineGetter(t, "textHeight", textSize<false>);
}

}  // namespace lumigrab::player::avm2::text
