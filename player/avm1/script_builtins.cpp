// What every script finds without making it: the flash.geom.Rectangle class, Math, and the
// global functions, each found by name in a table.
#include "script_machine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace lumigrab::player::avm1 {
namespace {

template <typename Handler>
using Named = std::pair<std::string_view, Handler>;

// The entry named `name` of a table sorted by name.
template <typename Handler, std::size_t N>
const Handler* findNamed(const Named<Handler> (&table)[N], std::string_view name) {
    const auto* found = std::ranges::lower_bound(table, name, {}, &Named<Handler>::first);
    return found != std::end(table) && found->first == name ? &found->second : nullptr;
}

template <typename Handler, std::size_t N>
constexpr bool sortedByName(const Named<Handler> (&table)[N]) {
    return std::ranges::is_sorted(table, {}, &Named<Handler>::first);
}

double number(const Conversions& conv, const std::vector<Value>& args, std::size_t i) {
    return i < args.size() ? conv.toNumber(args[i]) : std::nan("");
}

using MathFunction = double (*)(double, double);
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

constexpr std::pair<const char*, double> kMathConstants[] = {
    {"PI", std::numbers::pi},       {"E", std::numbers::e},         {"SQRT2", std::numbers::sqrt2},
    {"LN2", std::numbers::ln2},     {"LN10", std::numbers::ln10},   {"LOG2E", std::numbers::log2e},
    {"LOG10E", std::numbers::log10e}, {"SQRT1_2", std::numbers::sqrt2 / 2},
};

// A whole number below `most` (truncated), 0 when there is none.
double randomBelow(ScriptEngine::State& s, double most) {
    most = std::trunc(most);
    return most > 0 && std::isfinite(most) ? std::floor(s.nextRandom() * most) : 0.0;
}

constexpr Named<std::size_t> kGlobalObjects[] = {{"Key", kKey},     {"Math", kMath},   {"Mouse", kMouse},
                                                 {"Object", kObjectClass}, {"Stage", kStage}, {"flash", kFlash}};

// Key's codes of the keys movies ask about most.
constexpr std::pair<const char*, double> kKeyCodes[] = {
    {"BACKSPACE", 8}, {"TAB", 9},     {"ENTER", 13}, {"SHIFT", 16}, {"CONTROL", 17}, {"ESCAPE", 27},
    {"SPACE", 32},    {"PGUP", 33},   {"PGDN", 34},  {"END", 35},   {"HOME", 36},    {"LEFT", 37},
    {"UP", 38},       {"RIGHT", 39},  {"DOWN", 40},  {"INSERT", 45}, {"DELETEKEY", 46},
};
static_assert(sortedByName(kGlobalObjects));

}  // namespace

struct GlobalFunctions {
    using Function = Value (*)(Machine&, const Value& first);

    static constexpr Named<Function> kFunctions[] = {
        {"Number", [](Machine& m, const Value& v) { return Value(m.toNumber(v)); }},
        {"String", [](Machine& m, const Value& v) { return Value(m.toString(v)); }},
        {"getTimer", [](Machine& m, const Value&) { return Value(m.milliseconds()); }},
        {"int", [](Machine& m, const Value& v) { return Value(std::trunc(m.toNumber(v))); }},
        {"isNaN", [](Machine& m, const Value& v) { return Value(std::isnan(m.toNumber(v))); }},
        {"parseFloat", [](Machine& m, const Value& v) { return Value(m.toNumber(v)); }},
        {"parseInt", [](Machine& m, const Value& v) { return Value(std::trunc(m.toNumber(v))); }},
        {"random", [](Machine& m, const Value& v) { return Value(randomBelow(m.s_, m.toNumber(v))); }},
    };
    static_assert(sortedByName(kFunctions));
};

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
    objects[kKey].kind = ObjectKind::Idle;
    for (const auto& [name, code] : kKeyCodes) {
        objects[kKey].members.emplace(name, code);
    }
    objects[kMouse].kind = ObjectKind::Idle;
    objects[kRectangleClass].kind = ObjectKind::RectangleClass;
}

void Machine::describeStage() {
    ScriptObject& stage = s_.objects[kStage];
    if (!stage.members.empty()) {
        return;
    }
    const swf::Rect& frame = root_.movie().header.frameRect;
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
    if (const GlobalFunctions::Function* f = findNamed(GlobalFunctions::kFunctions, name)) {
        return (*f)(*this, args.empty() ? Value(Undefined{}) : args.front());
    }
    // A bare name is looked up in the script's target too, whose methods it finds.
    return callClipMethod(target_, name, args);
}

Value Machine::construct(const std::string& name, const std::vector<Value>& args) {
    using Constructor = Value (*)(Machine&, const std::vector<Value>&);
    static constexpr Named<Constructor> kConstructors[] = {
        {"Color", [](Machine& m, const std::vector<Value>& a) { return m.newColor(a); }},
        // What classes of clips take as their prototype: an object like any other here.
        {"MovieClip", [](Machine& m, const std::vector<Value>&) { return Value(m.newObject(ObjectKind::Plain)); }},
        {"Object", [](Machine& m, const std::vector<Value>&) { return Value(m.newObject(ObjectKind::Plain)); }},
    };
    static_assert(sortedByName(kConstructors));
    if (const Constructor* make = findNamed(kConstructors, name)) {
        return (*make)(*this, args);
    }
    return Undefined{};
}

std::optional<Value> Machine::callBuiltinMethod(ObjectRef owner, const std::string& name,
                                                const std::vector<Value>& args) {
    switch (s_.objects[owner.index].kind) {
    case ObjectKind::Math: return math(name, args);
    case ObjectKind::Color: return callColorMethod(owner, name, args);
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
        return name == "getCode" || name == "getAscii" ? Value(0.0) : Value(Undefined{});
    case ObjectKind::Matrix:
        if (name == "createGradientBox") {
            createGradientBox(owner, args);
            return Value(Undefined{});
        }
        return std::nullopt;
    case ObjectKind::Plain:
    case ObjectKind::Array:
    case ObjectKind::MatrixClass:
    case ObjectKind::Namespace:
    case ObjectKind::RectangleClass: break;
    }
    return std::nullopt;
}

Value Machine::math(const std::string& name, const std::vector<Value>& args) {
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
    const std::optional<std::uint16_t> id = args.empty() ? std::nullopt : exported(toString(args[0]));
    if (!id) {
        return false;
    }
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
        setObjectMember(made.index, names[i], i < args.size() ? Value(toNumber(args[i])) : Value(identity[i]));
    }
    return made;
}

// createGradientBox(width, height, rotation, tx, ty): the gradient square (1638.4 pixels)
// scaled onto the box, turned, and centred on it.
void Machine::createGradientBox(ObjectRef matrix, const std::vector<Value>& args) {
    const auto at = [&](std::size_t i) {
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
    const double sx = width / kGradientSquarePixels;
    const double sy = height / kGradientSquarePixels;
    return {std::cos(rotation) * sx, std::sin(rotation) * sy, -std::sin(rotation) * sx, std::cos(rotation) * sy,
            x + width / 2, y + height / 2};
}

// new flash.geom.Rectangle(x, y, width, height), in pixels.
Value Machine::rectangle(const std::vector<Value>& args) {
    const ObjectRef made = newObject(ObjectKind::Plain);
    const char* names[] = {"x", "y", "width", "height"};
    for (std::size_t i = 0; i < 4; ++i) {
        setObjectMember(made.index, names[i], i < args.size() ? Value(toNumber(args[i])) : Value(0.0));
    }
    return made;
}

}  // namespace lumigrab::player::avm1
