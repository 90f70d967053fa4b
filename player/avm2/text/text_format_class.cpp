// flash.text.TextFormat: every member is a slot that starts null, "not set" when a format is
// applied and "mixed" when it was read from text of several formats. TextLineMetrics is a
// record of six numbers.
#include "text_classes.h"

#include "player/text_field.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace lumigrab::player::avm2::text {
namespace {

// The constructor's arguments in order, then the members it does not take.
enum Member : std::size_t {
    // member and formatObject use these enumerators as slot indices, and installTextFormat defines
    // the slots in kMembers order, so this list and kMembers must keep the same order.
    Font, Size, Color, Bold, Italic, Underline, Url, Target, Align, LeftMargin, RightMargin, Indent, Leading,
    BlockIndent, Bullet, Kerning, LetterSpacing, TabStops, Display, MemberCount
};
// These names serve twice: they define the slots in installTextFormat, and member uses them to
// look a member up by name on objects that are not TextFormats.
constexpr const char* kMembers[MemberCount] = {
    "font", "size", "color", "bold", "italic", "underline", "url", "target", "align", "leftMargin", "rightMargin",
    "indent", "leading", "blockIndent", "bullet", "kerning", "letterSpacing", "tabStops", "display"};
// BlockIndent is the 14th enumerator (index 13), so the constructor fills at most slots 0 to 12,
// font through leading. blockIndent, bullet, kerning, letterSpacing, tabStops and display can only
// be assigned after construction.
constexpr std::size_t kConstructorArguments = BlockIndent;

// This is the slot order for TextLineMetrics and also the order of the values array that
// lineMetricsObject takes.
constexpr const char* kLineMetrics[] = {"x", "width", "height", "ascent", "descent", "leading"};

Class* formatClass(Machine& vm) { return vm.builtin("flash.text.TextFormat"); }

// Arguments are stored as given, with no conversion. An undefined argument leaves the slot at its
// default null, so new TextFormat(undefined, 12) keeps font null and sets size to 12. The loop
// stops at the fewest of arguments, 13 and the slot count.
Value formatInit(Machine&, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    for (std::size_t i = 0; i < kConstructorArguments && i < args.size() && i < self.o->slots.size(); ++i) {
        if (!args[i].isUndefined()) self.o->slots[i] = args[i];
    }
    return Value();
}

// All six slots get a number, and a missing argument becomes 0. For example, new
// TextLineMetrics(5, "7") gives x 5, width 7 and the rest 0.
Value metricsInit(Machine& vm, Value self, std::span<const Value> args) {
    if (!self.isObject()) return Value();
    for (std::size_t i = 0; i < std::size(kLineMetrics) && i < self.o->slots.size(); ++i) {
        self.o->slots[i] = Value::number(i < args.size() ? vm.toNumber(args[i]) : 0.0);
    }
    return Value();
}

// "start" and "end" fold into left and right. Any other name gives nullopt, and applyFormat then
// keeps the alignment it had.
std::optional<swf::TextAlign> alignOf(const std::string& name) {
    if (name == "left" || name == "start") return swf::TextAlign::Left;
    if (name == "right" || name == "end") return swf::TextAlign::Right;
    if (name == "center") return swf::TextAlign::Center;
    if (name == "justify") return swf::TextAlign::Justify;
    return std::nullopt;
}

// The value is truncated to an integer and wrapped into 32 bits. Bits 16 to 23 become red, 8 to 15
// green and 0 to 7 blue, and alpha is always 255. For example, 0xFF8000 gives 255, 128, 0. NaN,
// which comes from undefined, gives black, and -1 wraps to all ones, which is white.
swf::Rgba rgbOf(double n) {
    const auto v = static_cast<std::uint32_t>(std::isfinite(n) ? static_cast<std::int64_t>(n) : 0);
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 255};
}

// This inverts rgbOf without alpha, so formatObject compares run colours by RGB only.
double numberOf(swf::Rgba c) { return (c.r << 16) | (c.g << 8) | c.b; }

// The member's value as a format holds it; a member set in an object of another class is read
// by name.
Value member(Machine& vm, Value object, Member m) {
    // A TextFormat instance is read straight from its slot by index. The size check sends an
    // instance with fewer slots to the name lookup instead.
    if (vm.isInstance(object, formatClass(vm)) && m < object.o->slots.size()) return object.o->slots[m];
    return vm.getPublic(object, kMembers[m]);
}

}  // namespace

// Only members that are neither null nor undefined overwrite f, so a format with just bold set
// changes only bold. target, blockIndent, bullet, tabStops and display are never read here.
void applyFormat(Machine& vm, Value object, FieldFormat& f) {
    if (!object.isObject()) return;
    // A value that converts to NaN or infinity, such as "abc", leaves the field as it was. A
    // finite value is clamped to plus or minus 1e6 pixels before it is scaled to twips, so a size
    // of 2e7 is stored as 1e6 pixels in twips.
    const auto number = [&](Member m, double& into, double scale) {
        const Value v = member(vm, object, m);
        if (v.isNullish()) return;
        const double n = vm.toNumber(v);
        if (std::isfinite(n)) into = std::clamp(n, -1e6, 1e6) * scale;
    };
    const auto flag = [&](Member m, bool& into) {
        if (const Value v = member(vm, object, m); !v.isNullish()) into = toBoolean(v);
    };
    swf::TextFormat& t = f.text;
    if (const Value v = member(vm, object, Font); !v.isNullish()) t.face = vm.toString(v);
    number(Size, t.size, swf::kTwipsPerPixel);
    // The clamp above still allows negative sizes down to -1e6 pixels. This floor keeps the stored
    // size at zero or more, including a size that was already negative in f.
    t.size = std::max(0.0, t.size);
    // There is no finiteness check here; rgbOf itself turns NaN or infinity into black.
    if (const Value v = member(vm, object, Color); !v.isNullish()) t.color = rgbOf(vm.toNumber(v));
    flag(Bold, t.bold);
    flag(Italic, t.italic);
    flag(Underline, t.underline);
    flag(Kerning, t.kerning);
    if (const Value v = member(vm, object, Url); !v.isNullish()) t.url = vm.toString(v);
    if (const Value v = member(vm, object, Align); !v.isNullish()) t.align = alignOf(vm.toString(v)).value_or(t.align);
    number(LetterSpacing, t.letterSpacing, swf::kTwipsPerPixel);
    number(LeftMargin, f.paragraph.leftMargin, swf::kTwipsPerPixel);
    number(RightMargin, f.paragraph.rightMargin, swf::kTwipsPerPixel);
    number(Indent, f.paragraph.indent, swf::kTwipsPerPixel);
    number(Leading, f.paragraph.leading, swf::kTwipsPerPixel);
}

// Paragraph members are always reported. A character member is set only when every run agrees on
// it and otherwise stays null, meaning mixed: runs with the same face but different bold give font
// set and bold null. blockIndent, bullet, tabStops, target and display get fixed values whatever
// the input.
Value formatObject(Machine& vm, const ParagraphFormat& paragraph, const std::vector<const swf::TextFormat*>& runs) {
    Object* o = vm.newObject(formatClass(vm));
    const auto set = [&](Member m, Value v) { o->slots[m] = v; };
    // This reverses the twips scaling in applyFormat. Value::number stores whole pixel results in
    // the Int form.
    const auto pixels = [](double twips) { return Value::number(twips / swf::kTwipsPerPixel); };
    set(LeftMargin, pixels(paragraph.leftMargin));
    set(RightMargin, pixels(paragraph.rightMargin));
    set(Indent, pixels(paragraph.indent));
    set(Leading, pixels(paragraph.leading));
    set(BlockIndent, Value::number(0));
    set(Bullet, Value::boolean(false));
    set(TabStops, Value::object(vm.newArray()));
    set(Target, vm.str(""));
    set(Display, vm.str("block"));
    // With no runs, every character member stays null.
    if (runs.empty()) return Value::object(o);
    // A member is given when every run agrees on it.
    const auto same = [&](auto get) {
        // Every run is compared with the first one, so a single run always agrees with itself.
        return std::ranges::all_of(runs, [&](const swf::TextFormat* r) { return get(*r) == get(*runs.front()); });
    };
    const swf::TextFormat& first = *runs.front();
    if (same([](const swf::TextFormat& r) { return r.face; })) set(Font, vm.str(first.face));
    if (same([](const swf::TextFormat& r) { return r.size; })) set(Size, pixels(first.size));
    if (same([](const swf::TextFormat& r) { return numberOf(r.color); })) set(Color, Value::number(numberOf(first.color)));
    if (same([](const swf::TextFormat& r) { return r.bold; })) set(Bold, Value::boolean(first.bold));
    if (same([](const swf::TextFormat& r) { return r.italic; })) set(Italic, Value::boolean(first.italic));
    if (same([](const swf::TextFormat& r) { return r.underline; })) set(Underline, Value::boolean(first.underline));
    if (same([](const swf::TextFormat& r) { return r.kerning; })) set(Kerning, Value::boolean(first.kerning));
    if (same([](const swf::TextFormat& r) { return r.url; })) set(Url, vm.str(first.url));
    if (same([](const swf::TextFormat& r) { return r.align; })) set(Align, vm.str(alignName(first.align)));
    if (same([](const swf::TextFormat& r) { return r.letterSpacing; })) set(LetterSpacing, pixels(first.letterSpacing));
    return Value::object(o);
}

// With exactly one run, every character member is set.
Value formatObject(Machine& vm, const FieldFormat& format) { return formatObject(vm, format.paragraph, {&format.text}); }

Value lineMetricsObject(Machine& vm, const double (&values)[6]) {
    Object* o = vm.newObject(vm.builtin("flash.text.TextLineMetrics"));
    for (std::size_t i = 0; i < std::size(values) && i < o->slots.size(); ++i) o->slots[i] = Value::number(values[i]);
    return Value::object(o);
}

// Each TextFormat slot starts null and each TextLineMetrics slot starts at 0.
void installTextFormat(Machine& vm) {
    Class* format = vm.defineClass("flash.text.TextFormat", vm.objectClass(), formatInit);
    for (const char* name : kMembers) vm.defineSlot(format->instanceTraits, name, Value::null());
    Class* metrics = vm.defineClass("flash.text.TextLineMetrics", vm.objectClass(), metricsInit);
    for (const char* name : kLineMetrics) vm.defineSlot(metrics->instanceTraits, name, Value::number(0));
    // The values TextFormatAlign and TextFieldAutoSize name.
    const auto constants = [&](const char* name, std::initializer_list<std::pair<const char*, const char*>> values) {
        Class* c = vm.defineClass(name, vm.objectClass(), nullptr);
        for (const auto& [key, value] : values) vm.defineSlot(c->classTraits, key, vm.str(value));
        // This copies the class-trait defaults defined just above onto the class object's own
        // slots, so each constant holds its string there.
        c->object->slots = c->classTraits.slotDefaults;
    };
    constants("flash.text.TextFormatAlign", {{"LEFT", "left"}, {"RIGHT", "right"}, {"CENTER", "center"},
                                             {"JUSTIFY", "justify"}, {"START", "start"}, {"END", "end"}});
    constants("flash.text.TextFieldAutoSize", {{"NONE", "none"}, {"LEFT", "left"}, {"RIGHT", "right"}, {"CENTER", "center"}});
    constants("flash.text.TextFieldType", {{"DYNAMIC", "dynamic"}, {"INPUT", "input"}});
    constants("flash.text.AntiAliasType", {{"NORMAL", "normal"}, {"ADVANCED", "advanced"}});
    constants("flash.text.FontStyle", {{"REGULAR", "regular"}, {"BOLD", "bold"}, {"ITALIC", "italic"},
                                       {"BOLD_ITALIC", "boldItalic"}});
    constants("flash.text.FontType", {{"EMBEDDED", "embedded"}, {"EMBEDDED_CFF", "embeddedCFF"}, {"DEVICE", "device"}});
}

}  // namespace lumigrab::player::avm2::text
