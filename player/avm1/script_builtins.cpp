// What every script finds without making it: the flash.geom.Rectangle class, Math, and the
// global functions, each found by name in a table.
#include "script_machine.h"
#include "swf/utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>

namespace lumigrab::player::avm1 {
namespace {

// Every lookup table in this file is an array of these pairs, searched by findNamed.
template <typename Handler>
using Named = std::pair<std::string_view, Handler>;

// The entry named `name` of a table sorted by name.
template <typename Handler, std::size_t N>
const Handler* findNamed(const Named<Handler> (&table)[N], std::string_view name) {
    // lower_bound needs the table sorted by name, which each table's static_assert checks. The
    // equality test rejects the neighbour it lands on when the name is absent.
    const auto* found = std::ranges::lower_bound(table, name, {}, &Named<Handler>::first);
    return found != std::end(table) && found->first == name ? &found->second : nullptr;
}

template <typename Handler, std::size_t N>
constexpr bool sortedByName(const Named<Handler> (&table)[N]) {
    // constexpr so static_assert can check each table at compile time.
    return std::ranges::is_sorted(table, {}, &Named<Handler>::first);
}

double number(const Conversions& conv, const std::vector<Value>& args, std::size_t i) {
    // A missing argument is NaN, so Math.sqrt() gives NaN and Math.max(3) gives NaN.
    return i < args.size() ? conv.toNumber(args[i]) : std::nan("");
}

using MathFunction = double (*)(double, double);
// Every entry takes two numbers, and the one-argument functions ignore the second. max and min
// therefore compare just two values, and they return NaN if either is NaN, because std::max alone
// would depend on the order of its arguments.
constexpr Named<MathFunction> kMathFunctions[] = {
    {"abs", [](double x, double) { return std::abs(x); }},
    {"acos", [](double x, double) { return std::acos(x); }},
    {"asin", [](double x, double) { return std::asin(x); }},
    {"atan", [](double x, double) { return std::atan(x); }},
    {"atan2", [](double y, double x) { return std::atan2(y, x); }},
    {"ceil", [](double x, double) { return std::ceil(x); }},
    {"cos", [](double x, double) { return std::cos(x); }},
    {"exp", [](double x, double) { return std::exp(x); }},
    {"floor", [](double x, double) { return std::floor(x); }},
    {"log", [](double x, double) { return std::log(x); }},
    {"max", [](double x, double y) { return std::isnan(x) || std::isnan(y) ? std::nan("") : std::max(x, y); }},
    {"min", [](double x, double y) { return std::isnan(x) || std::isnan(y) ? std::nan("") : std::min(x, y); }},
    {"pow", [](double x, double y) { return std::pow(x, y); }},
    {"round", [](double x, double) { return std::floor(x + 0.5); }},
    {"sin", [](double x, double) { return std::sin(x); }},
    {"sqrt", [](double x, double) { return std::sqrt(x); }},
    {"tan", [](double x, double) { return std::tan(x); }},
};
static_assert(sortedByName(kMathFunctions));

// The State constructor adds these as members of Math; SQRT1_2 is derived as sqrt2 / 2.
constexpr std::pair<const char*, double> kMathConstants[] = {
    {"PI", std::numbers::pi},       {"E", std::numbers::e},         {"SQRT2", std::numbers::sqrt2},
    {"LN2", std::numbers::ln2},     {"LN10", std::numbers::ln10},   {"LOG2E", std::numbers::log2e},
    {"LOG10E", std::numbers::log10e}, {"SQRT1_2", std::numbers::sqrt2 / 2},
};

// A whole number below `most` (truncated), 0 when there is none.
double randomBelow(ScriptEngine::State& s, double most) {
    most = std::trunc(most);
    // For example, 5.9 truncates to 5 and the result is floor(nextRandom() * 5). Zero, negatives,
    // NaN and infinities all give 0.
    return most > 0 && std::isfinite(most) ? std::floor(s.nextRandom() * most) : 0.0;
}

// Ordered by byte value, which puts "_global" after the capitalised names and before "flash",
// because '_' sorts between 'Z' and 'a'.
constexpr Named<std::size_t> kGlobalObjects[] = {{"Key", kKey},     {"Math", kMath},   {"Mouse", kMouse},
                                                 {"Object", kObjectClass}, {"Stage", kStage}, {"String", kStringClass},
                                                 {"TextField", kTextFieldClass}, {"_global", kGlobal},   {"flash", kFlash}};

// Key's codes of the keys movies ask about most.
constexpr std::pair<const char*, double> kKeyCodes[] = {
    {"BACKSPACE", 8}, {"TAB", 9},     {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"ESCAPE", 27},
    {"SPACE", 32},    {"PGUP", 33},   {"PGDN", 34},  {"END", 35},   {"HOME", 36},    {"LEFT", 37},
    {"UP", 38},       {"RIGHT", 39},  {"DOWN", 40},  {"INSERT", 45}, {"DELETEKEY", 46},
};
// This check is on kGlobalObjects; kKeyCodes is never searched, so it needs no order.
static_assert(sortedByName(kGlobalObjects));

// Texts as characters: UTF-8 from version 6 (a stray byte stands for itself), bytes before.
std::u32string characters(const std::string& text, bool utf8) {
    if (utf8) {
        return swf::decodeUtf8(text, swf::MalformedByte::Itself);
    }
    // Each byte is widened as unsigned, so 0xE9 becomes character 233, not a negative value.
    std::u32string out;
    out.reserve(text.size());
    for (const char byte : text) {
        out.push_back(static_cast<unsigned char>(byte));
    }
    return out;
}

std::string encode(std::u32string_view chars, bool utf8) {
    if (utf8) {
        return swf::encodeUtf8(chars);
    }
    // Without UTF-8, only the low 8 bits of each character are kept, so U+0141 is written as the
    // byte 0x41.
    std::string out;
    out.reserve(chars.size());
    for (const char32_t c : chars) {
        out.push_back(static_cast<char>(c & 0xff));
    }
    return out;
}

// Letters of ASCII and Latin-1 change case; others stay.
char32_t upper(char32_t c) {
    // Besides a–z, 0xE0–0xFE map down by 0x20 to 0xC0–0xDE, skipping 0xF7; 0xFF and everything
    // past Latin-1 are left as they are.
    return (c >= U'a' && c <= U'z') || (c >= 0xe0 && c <= 0xfe && c != 0xf7) ? c - 0x20 : c;
}
char32_t lower(char32_t c) {
    // The inverse of upper: 0xC0–0xDE map up by 0x20, skipping 0xD7.
    return (c >= U'A' && c <= U'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7) ? c + 0x20 : c;
}

// An index argument as a whole number (none or NaN is `absent`), kept within [0, length].
std::size_t clampedIndex(double v, std::size_t length) {
    // NaN and values at or below 0 give 0, and values at or past length give length. With length
    // 5, -3 gives 0, 2.7 gives 2 and 9 gives 5.
    if (std::isnan(v) || v <= 0) {
        return 0;
    }
    return v >= static_cast<double>(length) ? length : static_cast<std::size_t>(v);
}

// From the end when negative, as slice and substr take it.
std::size_t fromEnd(double v, std::size_t length) {
    if (std::isnan(v)) {
        return 0;
    }
    v = std::trunc(v);
    // With length 5, -2 gives index 3, while -9 gives -4 and so 0.
    return clampedIndex(v < 0 ? static_cast<double>(length) + v : v, length);
}

}  // namespace

// Every entry receives only the first argument, or undefined when there is none.
struct GlobalFunctions {
    using Function = Value (*)(Machine&, const Value& first);

    // parseInt and parseFloat here are plain number conversions, parseInt truncated toward zero,
    // and no radix argument is read; int(-2.7) gives -2.
    static constexpr Named<Function> kFunctions[] = {
        // Property flags change nothing scripts here can see.
        {"ASSetPropFlags", [](Machine&, const Value&) { return Value(Undefined{}); }},
        {"Boolean", [](Machine& m, const Value& v) { return Value(m.toBool(v)); }},
        {"Number", [](Machine& m, const Value& v) { return Value(m.toNumber(v)); }},
        {"String", [](Machine& m, const Value& v) { return Value(m.toString(v)); }},
        {"getTimer", [](Machine& m, const Value&) { return Value(m.milliseconds()); }},
        // Nothing outside the movie is opened: the request is refused quietly.
        {"getURL", [](Machine&, const Value&) { return Value(Undefined{}); }},
        {"int", [](Machine& m, const Value& v) { return Value(std::trunc(m.toNumber(v))); }},
        {"isFinite", [](Machine& m, const Value& v) { return Value(std::isfinite(m.toNumber(v))); }},
        {"isNaN", [](Machine& m, const Value& v) { return Value(std::isnan(m.toNumber(v))); }},
        {"parseFloat", [](Machine& m, const Value& v) { return Value(m.toNumber(v)); }},
        {"parseInt", [](Machine& m, const Value& v) { return Value(std::trunc(m.toNumber(v))); }},
        {"random", [](Machine& m, const Value& v) { return Value(randomBelow(m.s_, m.toNumber(v))); }},
    };
    // findNamed relies on this order when globalFunction looks up a name.
    static_assert(sortedByName(kFunctions));
};

// A frame rate of zero or below falls back to 12. The fixed built-in objects come first from the
// resize; installBitmapData, Selection and System then take their indices from objects.size(), so
// the order of these steps decides every index that follows.
ScriptEngine::State::State(int movieVersion, double rate) : version(movieVersion), frameRate(rate > 0 ? rate : 12.0) {
    objects.resize(kBuiltInObjects);
    objects[kObjectClass].kind = ObjectKind::ObjectClass;
    objects[kMath].kind = ObjectKind::Math;
    for (const auto& [name, value] : kMathConstants) {
        objects[kMath].members.emplace(name, value);
    }
    objects[kFlash].kind = ObjectKind::Namespace;
    objects[kFlash].members.emplace("geom", ObjectRef{kFlashGeom});
    objects[kFlashGeom].kind = ObjectKind::Namespace;
    objects[kFlashGeom].members.emplace("Rectangle", ObjectRef{kRectangleClass});
    objects[kFlashGeom].members.emplace("Matrix", ObjectRef{kMatrixClass});
    objects[kMatrixClass].kind = ObjectKind::MatrixClass;
    // Key and Mouse are Idle objects, so callBuiltinMethod answers their queries with fixed
    // values.
    objects[kKey].kind = ObjectKind::Idle;
    for (const auto& [name, code] : kKeyCodes) {
        objects[kKey].members.emplace(name, code);
    }
    objects[kMouse].kind = ObjectKind::Idle;
    objects[kRectangleClass].kind = ObjectKind::RectangleClass;
    objects[kStringClass].kind = ObjectKind::StringClass;
    installBitmapData(*this);
    // TextField acts only as a namespace holding StyleSheet.
    objects[kTextFieldClass].kind = ObjectKind::Namespace;
    objects[kTextFieldClass].members.emplace("StyleSheet", ObjectRef{kStyleSheetClass});
    objects[kStyleSheetClass].kind = ObjectKind::StyleSheetClass;
    installGeomAndFilters(*this);
    // Selection: present, with nothing ever focused; System.capabilities: a player on a desktop.
    objects.emplace_back().kind = ObjectKind::Idle;
    objects[kGlobal].members.emplace("Selection", ObjectRef{objects.size() - 1});
    const std::size_t capabilities = objects.size();
    objects.emplace_back();
    const std::pair<const char*, Value> described[] = {
        {"hasAudio", true}, {"language", std::string("en")}, {"os", std::string("Linux")},
        {"playerType", std::string("StandAlone")}, {"screenResolutionX", 1024.0}, {"screenResolutionY", 768.0},
        {"version", std::string("LNX 9,0,0,0")},
    };
    for (const auto& [name, value] : described) {
        objects[capabilities].members.emplace(name, value);
    }
    // The System object holding capabilities is created last and published on _global.
    objects.emplace_back().members.emplace("capabilities", ObjectRef{capabilities});
    objects[kGlobal].members.emplace("System", ObjectRef{objects.size() - 1});
}

void Machine::describeStage() {
    ScriptObject& stage = s_.objects[kStage];
    // Only an empty Stage is filled in, so the size read from the first call stays. If any member
    // was set earlier, no defaults are added.
    if (!stage.members.empty()) {
        return;
    }
    const swf::Rect& frame = root_.movie().header.frameRect;
    // The size is the movie's frame rectangle converted from twips to pixels, rounded down.
    stage.members.emplace("width", std::floor(static_cast<double>(frame.xMax - frame.xMin) / kTwipsPerPixel));
    stage.members.emplace("height", std::floor(static_cast<double>(frame.yMax - frame.yMin) / kTwipsPerPixel));
    stage.members.emplace("scaleMode", std::string("showAll"));
    stage.members.emplace("align", std::string());
}

std::optional<Value> Machine::globalObject(const std::string& name) {
    if (const std::size_t* index = findNamed(kGlobalObjects, name)) {
        return ObjectRef{*index};
    }
    return std::nullopt;
}

Value Machine::globalFunction(const std::string& name, const std::vector<Value>& args) {
    // Timer functions are matched before the table because they need all their arguments, while
    // table functions get only the first.
    if (name == "setInterval" || name == "setTimeout") {
        return setInterval(args, name == "setTimeout");
    }
    if (name == "clearInterval" || name == "clearTimeout") {
        if (!args.empty()) {
            // The id is clamped to -1..1e9 before the conversion to int; an id that was never
            // returned is simply not found.
            clearInterval(static_cast<int>(std::clamp(toNumber(args[0]), -1.0, 1e9)));
        }
        return Undefined{};
    }
    if (const GlobalFunctions::Function* f = findNamed(GlobalFunctions::kFunctions, name)) {
        // A name from the table never reaches the clip lookup below.
        return (*f)(*this, args.empty() ? Value(Undefined{}) : args.front());
    }
    // A bare name is looked up in the clip of the innermost `with` that names one, then in the
    // script's target, whose methods it finds.
    for (auto it = with_.rbegin(); it != with_.rend(); ++it) {
        if (const auto* clip = std::get_if<ClipRef>(&*it)) {
            return callClipMethod(clip->path, name, args);
        }
    }
    return callClipMethod(target_, name, args);
}

Value Machine::construct(const std::string& name, const std::vector<Value>& args) {
    using Constructor = Value (*)(Machine&, const std::vector<Value>&);
    // A function-local static table; its assertion keeps findNamed's binary search valid. An
    // unknown class name constructs nothing and returns undefined.
    static constexpr Named<Constructor> kConstructors[] = {
        {"Array", [](Machine& m, const std::vector<Value>& a) { return m.newArrayOf(a); }},
        {"Color", [](Machine& m, const std::vector<Value>& a) { return m.newColor(a); }},
        {"LoadVars", [](Machine& m, const std::vector<Value>& a) { return m.newLoader(ObjectKind::LoadVars, a); }},
        // What classes of clips take as their prototype: an object like any other here.
        {"MovieClip", [](Machine& m, const std::vector<Value>&) { return Value(m.newObject(ObjectKind::Plain)); }},
        {"MovieClipLoader",
         [](Machine& m, const std::vector<Value>& a) { return m.newLoader(ObjectKind::ClipLoader, a); }},
        {"NetConnection", [](Machine& m, const std::vector<Value>&) { return Value(m.newObject(ObjectKind::NetConnection)); }},
        {"NetStream", [](Machine& m, const std::vector<Value>& a) { return m.newNetStream(a); }},
        {"Object", [](Machine& m, const std::vector<Value>&) { return Value(m.newObject(ObjectKind::Plain)); }},
        {"Sound", [](Machine& m, const std::vector<Value>& a) { return m.newSound(a); }},
        {"TextFormat", [](Machine& m, const std::vector<Value>& a) { return m.newTextFormat(a); }},
        {"XML", [](Machine& m, const std::vector<Value>& a) { return m.newXml(a); }},
        {"XMLNode", [](Machine& m, const std::vector<Value>& a) { return m.newXmlNodeOf(a); }},
    };
    static_assert(sortedByName(kConstructors));
    if (const Constructor* make = findNamed(kConstructors, name)) {
        return (*make)(*this, args);
    }
    return Undefined{};
}

std::optional<Value> Machine::callBuiltinMethod(ObjectRef owner, const std::string& name,
                                                const std::vector<Value>& args) {
    // Returning nullopt, as the class and namespace kinds after break do, tells the caller this
    // object kind has no built-in methods; a Value, even undefined, means the call was handled.
    switch (s_.objects[owner.index].kind) {
    case ObjectKind::Math: return math(name, args);
    case ObjectKind::Color: return callColorMethod(owner, name, args);
    case ObjectKind::BitmapData: return callBitmapDataMethod(owner, name, args);
    case ObjectKind::BitmapDataClass: return name == "loadBitmap" ? loadBitmap(args) : Value(Undefined{});
    case ObjectKind::ObjectClass:
        if (name == "registerClass") {
            return registerClass(args);
        }
        return Value(Undefined{});
    case ObjectKind::Idle:
        // No key is down and none was pressed.
        if (name == "isDown" || name == "isToggled") {
            return Value(false);
        }
        if (name == "getFocus") {
            return Value(Null{});  // Selection: nothing is focused
        }
        if (name == "getBeginIndex" || name == "getEndIndex" || name == "getCaretIndex") {
            return Value(-1.0);
        }
        return name == "getCode" || name == "getAscii" ? Value(0.0) : Value(Undefined{});
    // createGradientBox rewrites the matrix object in place and returns undefined; other names go
    // on to the matrix methods.
    case ObjectKind::Matrix:
        if (name == "createGradientBox") {
            createGradientBox(owner, args);
            return Value(Undefined{});
        }
        return callMatrixMethod(owner, name, args);
    case ObjectKind::StringClass:
        return name == "fromCharCode" ? fromCharCode(args) : Value(Undefined{});
    case ObjectKind::TextFormat:
        return name == "getTextExtent" ? textExtent(owner, args) : Value(Undefined{});
    case ObjectKind::StyleSheet: return callStyleSheetMethod(owner, name, args);
    case ObjectKind::Plain: return callGeomMethod(owner, name, args);
    case ObjectKind::Array: return callArrayMethod(owner, name, args);
    case ObjectKind::StyleSheetClass:
    case ObjectKind::Scope:
    case ObjectKind::WithScope:
    case ObjectKind::Super:
    case ObjectKind::Transform:
    case ObjectKind::BuiltInClass:
    case ObjectKind::MatrixClass:
    case ObjectKind::Namespace:
    case ObjectKind::RectangleClass: break;
    case ObjectKind::ClipLoader:
    case ObjectKind::LoadVars:
    case ObjectKind::Xml:
        // Loaders and XML share this path: XML methods are tried first, and only names they do not
        // handle go to the loader methods.
        if (std::optional<Value> result = callXmlMethod(owner, name, args)) {
            return result;
        }
        return callLoaderMethod(owner, name, args);
    case ObjectKind::XmlNode: return callXmlMethod(owner, name, args);
    case ObjectKind::NetConnection:
    case ObjectKind::NetStream: return callNetMethod(owner, name, args);
    case ObjectKind::Sound: return callSoundMethod(owner, name, args);
    }
    return std::nullopt;
}

Value Machine::math(const std::string& name, const std::vector<Value>& args) {
    // random is handled apart from the table because it draws on the machine's state rather than
    // its arguments.
    if (name == "random") {
        return s_.nextRandom();
    }
    if (const MathFunction* f = findNamed(kMathFunctions, name)) {
        return (*f)(number(conv_, args, 0), number(conv_, args, 1));
    }
    return Undefined{};
}

// Object.registerClass(name, constructor): clips of the sprite exported as `name` take the
// constructor's prototype, and the constructor runs on the ones scripts attach.
Value Machine::registerClass(const std::vector<Value>& args) {
    // The result is false when no name is given or the name is not exported.
    const std::optional<std::uint16_t> id = args.empty() ? std::nullopt : exported(toString(args[0]));
    if (!id) {
        return false;
    }
    // A function as the second argument registers the class, replacing any earlier one; any other
    // value removes the registration. Both cases return true.
    if (const auto* f = args.size() > 1 ? std::get_if<FunctionRef>(&args[1]) : nullptr) {
        s_.classes.insert_or_assign(*id, *f);
    } else {
        s_.classes.erase(*id);
    }
    return true;
}

// new flash.geom.Matrix(a, b, c, d, tx, ty), the identity by default.
Value Machine::newMatrix(const std::vector<Value>& args) {
    const ObjectRef made = newObject(ObjectKind::Matrix);
    const char* names[] = {"a", "b", "c", "d", "tx", "ty"};
    const double identity[] = {1, 0, 0, 1, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        // Given arguments are converted even when they give NaN; missing ones take identity
        // values, so new Matrix(2) has a=2, b=0, c=0, d=1, tx=0, ty=0.
        setObjectMember(made.index, names[i], i < args.size() ? Value(toNumber(args[i])) : Value(identity[i]));
    }
    return made;
}

// createGradientBox(width, height, rotation, tx, ty): the gradient square (1638.4 pixels)
// scaled onto the box, turned, and centred on it.
void Machine::createGradientBox(ObjectRef matrix, const std::vector<Value>& args) {
    const auto at = [&](std::size_t i) {
        // Missing or non-finite arguments count as 0.
        const double v = i < args.size() ? toNumber(args[i]) : 0.0;
        return std::isfinite(v) ? v : 0.0;
    };
    const swf::Matrix m = gradientBox(at(0), at(1), at(2), at(3), at(4));
    const std::pair<const char*, double> members[] = {{"a", m.a}, {"b", m.b}, {"c", m.c},
                                                      {"d", m.d}, {"tx", m.tx}, {"ty", m.ty}};
    for (const auto& [name, value] : members) {
        setObjectMember(matrix.index, name, value);
    }
}

swf::Matrix gradientBox(double width, double height, double rotation, double x, double y) {
    constexpr double kGradientSquarePixels = 1638.4;
    // The scale maps the 1638.4-pixel square onto the box. Width 100, height 50, rotation 0, x 10,
    // y 20 give a ≈ 0.061, d ≈ 0.031, b = c = 0, tx = 60 and ty = 45.
    const double sx = width / kGradientSquarePixels;
    const double sy = height / kGradientSquarePixels;
    return {std::cos(rotation) * sx, std::sin(rotation) * sy, -std::sin(rotation) * sx, std::cos(rotation) * sy,
            x + width / 2, y + height / 2};
}

// new flash.geom.Rectangle(x, y, width, height), in pixels.
Value Machine::rectangle(const std::vector<Value>& args) {
    // A Plain object, so callBuiltinMethod sends its method calls to callGeomMethod; missing
    // values are 0. BitmapData uses this for its rectangle member and for getColorBoundsRect.
    const ObjectRef made = newObject(ObjectKind::Plain);
    const char* names[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
        setObjectMember(made.index, names[i], i < args.size() ? Value(toNumber(args[i])) : Value(0.0));
    }
    return made;
}

std::size_t Machine::textLength(const std::string& text) const {
    // From version 6 the length counts decoded characters, before that bytes: a two-byte UTF-8
    // letter counts 1 or 2.
    return s_.version >= 6 ? characters(text, true).size() : text.size();
}

// From version 6 on, texts are UTF-8 whichever action reads them.
std::string Machine::substring(const std::string& text, double from, double count, bool multibyte) const {
    const bool utf8 = multibyte || s_.version >= 6;
    const std::u32string chars = characters(text, utf8);
    const double size = static_cast<double>(chars.size());
    // The start is truncated and clamped to the text, and a non-finite start is 0. A negative or
    // NaN count takes the rest: "hello" from 1 with count 10 gives begin 1, most 4, so "ello".
    const double begin = std::isfinite(from) ? std::clamp(std::trunc(from), 0.0, size) : 0.0;
    const double most = size - begin;
    const double n = count < 0 || std::isnan(count) ? most : std::min(std::trunc(count), most);
    return encode(std::u32string_view(chars).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(n)), utf8);
}

double Machine::firstCode(const std::string& text, bool multibyte) const {
    const std::u32string chars = characters(text, multibyte || s_.version >= 6);
    // An empty text gives 0.
    return chars.empty() ? 0.0 : static_cast<double>(chars.front());
}

std::string Machine::fromCode(double code, bool multibyte) const {
    // Codes wrap into 0–65535: 65601 gives 65 and -1 gives 65535. A result of 0 gives an empty
    // text.
    const double wrapped = std::isfinite(code) ? std::fmod(std::trunc(code), 65536.0) : 0.0;
    const auto c = static_cast<char32_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped);
    if (c == 0) {
        return {};
    }
    return multibyte || s_.version >= 6 ? encode(std::u32string(1, c), true) : std::string(1, static_cast<char>(c & 0xff));
}

Value Machine::callStringMethod(const std::string& text, const std::string& name, const std::vector<Value>& args) {
    // The step charge grows with the text's length, one step per 64 characters.
    const bool utf8 = s_.version >= 6;
    const std::u32string chars = characters(text, utf8);
    step(chars.size() / 64);
    const std::size_t length = chars.size();
    // Unlike the file-level given in the bitmap code, null counts as given here; at yields NaN for
    // a missing argument, which clampedIndex and fromEnd turn into 0.
    const auto given = [&](std::size_t i) { return i < args.size() && !std::holds_alternative<Undefined>(args[i]); };
    const auto at = [&](std::size_t i) { return given(i) ? std::trunc(toNumber(args[i])) : std::nan(""); };
    const auto search = [&]() { return characters(args.empty() ? std::string() : toString(args[0]), utf8); };
    const auto part = [&](std::size_t from, std::size_t to) {
        return Value(to > from ? encode(std::u32string_view(chars).substr(from, to - from), utf8) : std::string());
    };
    if (name == "charAt" || name == "charCodeAt") {
        // The index defaults to 0. Outside the text, charAt gives "" and charCodeAt gives NaN.
        const double i = given(0) ? at(0) : 0.0;
        const bool inside = i >= 0 && i < static_cast<double>(length);
        if (name == "charAt") {
            return inside ? part(static_cast<std::size_t>(i), static_cast<std::size_t>(i) + 1) : Value(std::string());
        }
        return inside ? Value(static_cast<double>(chars[static_cast<std::size_t>(i)])) : Value(std::nan(""));
    }
    if (name == "indexOf") {
        const std::size_t found = chars.find(search(), clampedIndex(at(1), length));
        return found == std::u32string::npos ? -1.0 : static_cast<double>(found);
    }
    if (name == "lastIndexOf") {
        const double from = at(1);
        // A negative start finds nothing; a missing one searches back from the end.
        if (from < 0) {
            return -1.0;
        }
        const std::size_t found = chars.rfind(search(), std::isnan(from) ? length : clampedIndex(from, length));
        return found == std::u32string::npos ? -1.0 : static_cast<double>(found);
    }
    if (name == "substr") {
        // A negative start counts from the end and the count is capped at what remains:
        // "hello".substr(-3, 2) starts at 2 and gives "ll".
        const std::size_t from = fromEnd(at(0), length);
        const double count = given(1) ? at(1) : static_cast<double>(length);
        return part(from, from + clampedIndex(count, length - from));
    }
    if (name == "substring") {
        const std::size_t a = clampedIndex(at(0), length);
        const std::size_t b = given(1) ? clampedIndex(at(1), length) : length;
        // Reversed bounds are swapped, so substring(4, 1) of "hello" gives "ell".
        return part(std::min(a, b), std::max(a, b));
    }
    if (name == "slice") {
        // slice does not swap, so slice(4, 1) gives "" because part returns empty when the end is
        // not past the start.
        return part(fromEnd(at(0), length), given(1) ? fromEnd(at(1), length) : length);
    }
    if (name == "split") {
        return split(chars, args);
    }
    if (name == "toUpperCase" || name == "toLowerCase") {
        std::u32string changed = chars;
        // Only the letters upper and lower know change case, which are ASCII and Latin-1.
        std::ranges::transform(changed, changed.begin(), name == "toUpperCase" ? &upper : &lower);
        return encode(changed, utf8);
    }
    if (name == "toString" || name == "valueOf") {
        return text;
    }
    if (name == "concat") {
        std::string joined = text;
        for (const Value& v : args) {
            joined += toString(v);
            // The size is checked after each appended piece, so an oversized result halts the
            // script before more is joined.
            if (joined.size() > kMaxScriptString) {
                throw Halt{};
            }
        }
        return joined;
    }
    return Undefined{};
}

// split(separator, limit): no separator gives the whole text, an empty one each character.
Value Machine::split(const std::u32string& chars, const std::vector<Value>& args) {
    const bool utf8 = s_.version >= 6;
    // A missing limit, or one that is NaN or negative, means kMaxScriptValues; larger limits are
    // capped there and fractions dropped.
    const double limit = args.size() > 1 && !std::holds_alternative<Undefined>(args[1]) ? toNumber(args[1])
                                                                                          : static_cast<double>(kMaxScriptValues);
    const std::size_t most = std::isnan(limit) || limit < 0 ? kMaxScriptValues
                                                             : static_cast<std::size_t>(std::min(limit, static_cast<double>(kMaxScriptValues)));
    std::vector<Value> pieces;
    if (args.empty() || std::holds_alternative<Undefined>(args[0])) {
        // With no separator the whole text is one piece, which the resize below can still remove
        // when the limit is 0.
        pieces.emplace_back(encode(chars, utf8));
    } else {
        const std::u32string separator = characters(toString(args[0]), utf8);
        if (separator.empty()) {
            for (std::size_t i = 0; i < chars.size() && pieces.size() < most; ++i) {
                pieces.emplace_back(encode(std::u32string_view(chars).substr(i, 1), utf8));
            }
        } else {
            // A separator at the end leaves an empty last piece: "a," gives ["a", ""], and "a,b,c"
            // with limit 2 stops at ["a", "b"].
            std::size_t from = 0;
            while (pieces.size() < most) {
                const std::size_t found = chars.find(separator, from);
                const std::size_t to = found == std::u32string::npos ? chars.size() : found;
                pieces.emplace_back(encode(std::u32string_view(chars).substr(from, to - from), utf8));
                if (found == std::u32string::npos) {
                    break;
                }
                from = found + separator.size();
            }
        }
    }
    // Only the case with no separator can exceed `most` here, and with limit 0 it gives an empty
    // array.
    pieces.resize(std::min(pieces.size(), most));
    step(pieces.size());
    return newArray(std::move(pieces));
}

// toString(radix) writes whole numbers in bases 2 to 36; other numbers and bases as usual.
Value Machine::callNumberMethod(double n, const std::string& name, const std::vector<Value>& args) {
    if (name == "valueOf") {
        return n;
    }
    if (name != "toString") {
        return Undefined{};
    }
    const double radix = args.empty() ? 10.0 : toNumber(args[0]);
    // A missing radix, 10, one outside 2–36, or a non-finite number uses the usual formatting.
    if (!(radix >= 2 && radix <= 36) || radix == 10 || !std::isfinite(n)) {
        return formatNumber(n);
    }
    const auto base = static_cast<std::uint64_t>(radix);
    // Fractions are dropped, so (5.75).toString(2) gives "101".
    const double whole = std::trunc(std::abs(n));
    // From 2^53 on, not every whole number is exact in a double, so those also use the usual
    // formatting.
    if (whole >= 9007199254740992.0) {
        return formatNumber(n);
    }
    auto rest = static_cast<std::uint64_t>(whole);
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[rest % base]);
        rest /= base;
    } while (rest > 0);
    // The sign is written only when the whole part is non-zero: -0.5 in base 16 gives "0", and
    // -255 gives "-ff".
    return (n < 0 && whole > 0 ? "-" : "") + digits;
}

// String.fromCharCode(codes...): a character for each code, a code of 0 ending the text.
Value Machine::fromCharCode(const std::vector<Value>& args) {
    std::u32string chars;
    for (const Value& v : args) {
        const double code = toNumber(v);
        // Codes wrap to 16 bits, as they do in players.
        const double wrapped = std::isfinite(code) ? std::fmod(std::trunc(code), 65536.0) : 0.0;
        const auto c = static_cast<char32_t>(wrapped < 0 ? wrapped + 65536.0 : wrapped);
        // The first zero code ends the text, so fromCharCode(65, 0, 66) gives "A".
        if (c == 0) {
            break;
        }
        chars.push_back(c);
    }
    // From version 6 the characters are written as UTF-8; before that, only the low byte of each
    // is kept.
    return encode(chars, s_.version >= 6);
}

// setInterval(function, ms, args...) or setInterval(object, "method", ms, args...); setTimeout
// runs once. Each counts as a held value for each argument it keeps, and its own.
Value Machine::setInterval(const std::vector<Value>& args, bool once) {
    // A text as the second argument selects the object-and-method form, which moves the time to
    // position 2.
    const bool byMethod = args.size() > 1 && std::holds_alternative<std::string>(args[1]);
    const std::size_t timeAt = byMethod ? 2 : 1;
    // The time must be present, and the plain form needs a function first; otherwise nothing is
    // set and the result is undefined.
    if (args.size() <= timeAt || (!byMethod && !std::holds_alternative<FunctionRef>(args[0]))) {
        return Undefined{};
    }
    Interval interval;
    interval.once = once;
    if (byMethod) {
        interval.owner = args[0];
        interval.method = std::get<std::string>(args[1]);
    } else {
        interval.function = args[0];
    }
    interval.args.assign(args.begin() + static_cast<std::ptrdiff_t>(timeAt) + 1, args.end());
    const double period = toNumber(args[timeAt]);
    // A period that is NaN, zero or negative is 0, which makes the interval due at once.
    interval.period = std::isfinite(period) && period > 0 ? period : 0.0;
    interval.due = milliseconds() + interval.period;
    const std::size_t held = 1 + interval.args.size();
    // Running out of held values, or of ids, halts the script rather than wrapping the id counter.
    if (s_.values + held > kMaxScriptValues || s_.lastInterval == std::numeric_limits<int>::max()) {
        throw Halt{};
    }
    s_.values += held;
    // The counter is advanced before the insert, so the id returned is the key just stored.
    s_.intervals.emplace(++s_.lastInterval, std::move(interval));
    return static_cast<double>(s_.lastInterval);
}

void Machine::clearInterval(int id) {
    if (const auto found = s_.intervals.find(id); found != s_.intervals.end()) {
        // The same count setInterval added is released; the min keeps the counter from wrapping
        // below zero.
        s_.values -= std::min(s_.values, 1 + found->second.args.size());
        s_.intervals.erase(found);
    }
}

// Intervals whose time came run once each tick, in the order they were set; a timeout is
// gone once it ran.
void Machine::runIntervals() {
    const double now = milliseconds();
    // Due ids are gathered before any runs, so intervals set while running wait for a later tick
    // and clearing one cannot disturb the loop.
    std::vector<int> due;
    for (const auto& [id, interval] : s_.intervals) {
        if (interval.due <= now) {
            due.push_back(id);
        }
    }
    for (const int id : due) {
        const auto found = s_.intervals.find(id);
        if (found == s_.intervals.end()) {
            continue;  // cleared by one that ran before it
        }
        // Taken as a copy because clearInterval erases the entry, and the call below may change
        // the map.
        const Interval interval = found->second;
        if (interval.once) {
            clearInterval(id);
        } else {
            // Missed runs are not made up: with due 100, period 30 and now 250, the next due time
            // is max(130, 251) = 251. A zero period therefore runs at most once per tick.
            found->second.due = std::max(interval.due + interval.period, now + 1);
        }
        // The method is looked up on each run, so reassigning it changes what runs; a value that
        // is not a function runs nothing, yet the interval is still rescheduled or cleared.
        const Value f = interval.method.empty() ? interval.function : getMember(interval.owner, interval.method);
        if (const auto* function = std::get_if<FunctionRef>(&f)) {
            // The plain function form runs with undefined as `this`, the method form with the
            // owner; both get the arguments kept at setInterval.
            untilOutOfSteps([&] { call(*function, interval.method.empty() ? Value(Undefined{}) : interval.owner, interval.args); });
        }
    }
}

}  // namespace lumigrab::player::avm1
