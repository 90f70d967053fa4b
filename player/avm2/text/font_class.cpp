// flash.text.Font: a font the movie embeds (an instance of a class linked to its DefineFont,
// or one enumerateFonts lists) or a device font by name. The object keeps the font's character
// id, or its name for a device font, as its primitive value.
#include "text_classes.h"

#include "player/avm2/display/display_classes.h"
#include "swf/utf8.h"

#include <algorithm>
#include <variant>

namespace lumigrab::player::avm2::text {
namespace {

Class* fontClass(Machine& vm) { return vm.builtin("flash.text.Font"); }

const swf::Font* embeddedFont(Machine& vm, Value self) {
    const swf::Movie* movie = display::world(vm).movie;
    if (movie == nullptr || !self.isObject() || !self.o->primitive.isNumeric()) return nullptr;
    const swf::Character* c = movie->find(static_cast<std::uint16_t>(self.o->primitive.asNumber()));
    return c != nullptr ? std::get_if<swf::Font>(c) : nullptr;
}

Value fontInit(Machine& vm, Value self, std::span<const Value>) {
    if (!self.isObject()) return Value();
    if (const auto id = display::linkedCharacter(vm, self.o->cls)) self.o->primitive = Value::number(*id);
    return Value();
}

Value fontName(Machine& vm, Value self, std::span<const Value>) {
    if (const swf::Font* f = embeddedFont(vm, self)) return vm.str(f->name);
    return self.isObject() && self.o->primitive.isString() ? self.o->primitive : Value::null();
}

Value fontStyle(Machine& vm, Value self, std::span<const Value>) {
    const swf::Font* f = embeddedFont(vm, self);
    if (f == nullptr) return vm.str("regular");
    return vm.str(f->bold && f->italic ? "boldItalic" : f->bold ? "bold" : f->italic ? "italic" : "regular");
}

Value fontType(Machine& vm, Value self, std::span<const Value>) {
    return vm.str(embeddedFont(vm, self) != nullptr ? "embedded" : "device");
}

Value hasGlyphs(Machine& vm, Value self, std::span<const Value> args) {
    const swf::Font* f = embeddedFont(vm, self);
    if (f == nullptr) return Value::boolean(true);
    const std::string text = args.empty() ? std::string() : vm.toString(args[0]);
    for (const char32_t c : swf::decodeUtf8(text, swf::MalformedByte::Replacement)) {
        if (f->glyphFor(c) == nullptr) return Value::boolean(false);
    }
    return Value::boolean(true);
}

// The fonts the movie embeds with outlines, in the order it defines them.
Value enumerateFonts(Machine& vm, Value, std::span<const Value>) {
    std::vector<Value> fonts;
    if (const swf::Movie* movie = display::world(vm).movie) {
        std::vector<std::uint16_t> ids;
        for (const auto& [id, character] : movie->characters) ids.push_back(id);
        std::ranges::sort(ids);
        for (const std::uint16_t id : ids) {
            const auto* font = std::get_if<swf::Font>(&movie->characters.at(id));
            if (font == nullptr || !font->hasOutlines() || font->name.empty()) continue;
            Object* o = vm.newObject(fontClass(vm));
            o->primitive = Value::number(id);
            fonts.push_back(Value::object(o));
        }
    }
    return Value::object(vm.newArray(std::move(fonts)));
}

// Embedded fonts are known to the text code by their names already: registering one only
// checks that it is a font class.
Value registerFont(Machine& vm, Value, std::span<const Value> args) {
    const Value cls = args.empty() ? Value() : args[0];
    if (!cls.isObject() || cls.o->classData == nullptr) vm.throwError("ArgumentError", "registerFont needs a Font class");
    return Value();
}

}  // namespace

void installFont(Machine& vm) {
    Class* font = vm.defineClass("flash.text.Font", vm.objectClass(), fontInit);
    vm.defineGetter(font->instanceTraits, "fontName", fontName);
    vm.defineGetter(font->instanceTraits, "fontStyle", fontStyle);
    vm.defineGetter(font->instanceTraits, "fontType", fontType);
    vm.defineMethod(font->instanceTraits, "hasGlyphs", hasGlyphs);
    vm.defineMethod(font->classTraits, "enumerateFonts", enumerateFonts);
    vm.defineMethod(font->classTraits, "registerFont", registerFont);
}

}  // namespace lumigrab::player::avm2::text
