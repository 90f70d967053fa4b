// flash.text.StyleSheet: styles by selector, each a set of properties named as scripts name
// them (fontSize, color ...) with their values as text. The object keeps them as its native
// data, replaced whole on each change so that a field that took them keeps its copy.
#include "text_classes.h"

#include "player/avm2/display/display_link.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace lumigrab::player::avm2::text {
namespace {

// Looks up the StyleSheet class that stylesOf tests instances against.
Class* sheetClass(Machine& vm) { return vm.builtin("flash.text.StyleSheet"); }

// Gives a static empty sheet for a non-object or an object with no native data yet. The reference
// points into the current shared copy, and keep replaces that copy, so callers that change styles
// copy them into a local first, as parseCss and setStyle do.
const swf::StyleSheet& stylesIn(Value self) {
    static const swf::StyleSheet kNone;
    if (!self.isObject() || self.o->native == nullptr) return kNone;
    return *static_cast<const swf::StyleSheet*>(self.o->native.get());
}

// Each call stores a new immutable shared sheet rather than editing the old one, so whoever still
// holds the previous pointer keeps the previous styles. A non-object self is ignored.
void keep(Value self, swf::StyleSheet styles) {
    if (self.isObject()) self.o->native = std::make_shared<const swf::StyleSheet>(std::move(styles));
}

// Selectors are matched without regard to case.
std::string selectorOf(Machine& vm, Value v) {
    std::string s = vm.toString(v);
    // Each byte goes through unsigned char because std::tolower takes only values an unsigned char
    // can hold, or EOF.
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

Value sheetInit(Machine&, Value self, std::span<const Value>) {
    keep(self, {});
    return Value();
}

// Merges rather than replaces: a parsed property overwrites the same property under the same
// lowercased selector, and every other selector and property stays. For example, a sheet with p
// {color:#f00; fontSize:12} after parseCSS("P{color:#00f}") holds p {color:#00f; fontSize:12}.
// Text that fails to parse leaves the sheet unchanged and throws nothing.
Value parseCss(Machine& vm, Value self, std::span<const Value> args) {
    const std::string css = args.empty() ? std::string() : vm.toString(args[0]);
    const std::optional<swf::StyleSheet> parsed = swf::parseCss(css);
    if (!parsed) return Value();
    swf::StyleSheet styles = stylesIn(self);
    for (const auto& [selector, properties] : *parsed) {
        std::string key = selector;
        // Lowercases the selector the same way selectorOf does, so parsed selectors and
        // script-given ones meet under one key.
        std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const auto& [name, value] : properties) styles[key][name] = value;
    }
    keep(self, std::move(styles));
    return Value();
}

// With no arguments nothing changes. A style that is not an object (null, undefined, a string)
// removes the selector. An object replaces the selector's whole entry, unlike parseCSS, which
// merges. Its properties are stored as text, and null or undefined ones are left out.
Value setStyle(Machine& vm, Value self, std::span<const Value> args) {
    if (args.empty()) return Value();
    swf::StyleSheet styles = stylesIn(self);
    const std::string selector = selectorOf(vm, args[0]);
    const Value style = args.size() > 1 ? args[1] : Value();
    if (!style.isObject()) {
        styles.erase(selector);
    } else {
        swf::StyleProperties properties;
        for (const auto& [name, value] : style.o->props) {
            if (name != nullptr && !value.isNullish()) properties[*name] = vm.toString(value);
        }
        styles[selector] = std::move(properties);
    }
    keep(self, std::move(styles));
    return Value();
}

// Builds a new object on every call, so a script that edits it does not change the sheet. An
// unknown selector, or no argument, gives an empty object. Values come back as strings, as stored.
Value getStyle(Machine& vm, Value self, std::span<const Value> args) {
    Object* o = vm.newObject(vm.objectClass());
    const swf::StyleSheet& styles = stylesIn(self);
    if (const auto it = styles.find(args.empty() ? std::string() : selectorOf(vm, args[0])); it != styles.end()) {
        for (const auto& [name, value] : it->second) vm.setPublic(Value::object(o), name, vm.str(value));
    }
    return Value::object(o);
}

// Lists the selectors in the order the sheet iterates them, lowercased as they are stored.
Value styleNames(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Value> names;
    for (const auto& [selector, properties] : stylesIn(self)) names.push_back(vm.str(selector));
    return Value::object(vm.newArray(std::move(names)));
}

// Fields that took the earlier styles through stylesOf keep their copy.
Value clear(Machine&, Value self, std::span<const Value>) {
    keep(self, {});
    return Value();
}

// A style object as a TextFormat: the properties it names, the others null.
Value transform(Machine& vm, Value, std::span<const Value> args) {
    // Anything but an object gives null. Members the style does not name stay as the new
    // TextFormat was built.
    const Value style = args.empty() ? Value() : args[0];
    if (!style.isObject()) return Value::null();
    const Value format = Value::object(vm.newObject(vm.builtin("flash.text.TextFormat")));
    // A missing, null or undefined property gives nullopt, so the matching format member is not
    // set at all.
    const auto text = [&](const char* name) -> std::optional<std::string> {
        const Value v = vm.getPublic(style, name);
        if (v.isNullish()) return std::nullopt;
        return vm.toString(v);
    };
    const auto number = [&](const char* from, const char* to) {
        if (const auto v = text(from)) {
            // strtod reads the leading number and ignores what follows, so "12px" gives 12. Text
            // with no leading number gives 0, which is finite and so is set. Infinite and NaN
            // results are skipped.
            const double n = std::strtod(v->c_str(), nullptr);
            if (std::isfinite(n)) vm.setPublic(format, to, Value::number(n));
        }
    };
    // Only the seven-character #rrggbb form is read; "#f00" is ignored. For example, "#ff8000"
    // gives 16744448. strtoul stops at the first non-hex digit, so "#12zz56" gives 0x12, which is
    // 18.
    if (const auto v = text("color"); v && v->size() == 7 && (*v)[0] == '#') {
        vm.setPublic(format, "color", Value::number(static_cast<double>(std::strtoul(v->c_str() + 1, nullptr, 16))));
    }
    if (const auto v = text("fontFamily")) vm.setPublic(format, "font", vm.str(*v));
    number("fontSize", "size");
    number("leading", "leading");
    number("letterSpacing", "letterSpacing");
    number("marginLeft", "leftMargin");
    number("marginRight", "rightMargin");
    number("textIndent", "indent");
    // Any other value, such as "normal", sets bold to false explicitly rather than leaving it
    // null. The italic, underline and kerning lines below follow the same rule with their own
    // words.
    if (const auto v = text("fontWeight")) vm.setPublic(format, "bold", Value::boolean(*v == "bold"));
    if (const auto v = text("fontStyle")) vm.setPublic(format, "italic", Value::boolean(*v == "italic"));
    if (const auto v = text("textDecoration")) vm.setPublic(format, "underline", Value::boolean(*v == "underline"));
    if (const auto v = text("textAlign")) vm.setPublic(format, "align", vm.str(*v));
    if (const auto v = text("kerning")) vm.setPublic(format, "kerning", Value::boolean(*v == "true"));
    return format;
}

}  // namespace

// Gives nullopt for anything that is not a StyleSheet instance, null included; setStyleSheet
// relies on this to drop a field's styles. A sheet's styles come back as a copy.
std::optional<swf::StyleSheet> stylesOf(Machine& vm, Value sheet) {
    if (!vm.isInstance(sheet, sheetClass(vm))) return std::nullopt;
    return stylesIn(sheet);
}

void installStyleSheet(Machine& vm) {
    // StyleSheet extends EventDispatcher. Unsealing it lets scripts add dynamic properties to its
    // instances.
    Class* sheet = vm.defineClass("flash.text.StyleSheet", display::world(vm).classes.eventDispatcher, sheetInit);
    sheet->sealed = false;
    Traits& t = sheet->instanceTraits;
    vm.defineMethod(t, "parseCSS", parseCss);
    vm.defineMethod(t, "setStyle", setStyle);
    vm.defineMethod(t, "getStyle", getStyle);
    vm.defineGetter(t, "styleNames", styleNames);
    vm.defineMethod(t, "clear", clear);
    vm.defineMethod(t, "transform", transform);
}

}  // namespace lumigrab::player::avm2::text
