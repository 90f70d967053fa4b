// The classes of flash.geom (Point, ColorTransform, Transform) and flash.filters that scripts
// make with new, and how their objects reach a clip: a clip's transform, filters, blendMode,
// cacheAsBitmap and opaqueBackground. Objects of these classes are plain objects whose
// members scripts read and change; the class's name is kept as the object's target.
#include "script_machine.h"

#include "swf/filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <variant>

namespace lumigrab::player::avm1 {
namespace {

// A member and its value when the constructor is not given it.
struct Field {
    // The member set on the new object from the constructor argument at the same position.
    const char* name;
    // Stored when that argument is missing or undefined; an Undefined fallback leaves the member
    // undefined.
    Value fallback;
};

// One class that scripts can construct: its name as written after new, and its members in argument
// order, so argument i fills fields[i].
struct ClassFields {
    const char* name;
    std::vector<Field> fields;  // in the constructor's order
};

// A function-local static that is built once; findClass hands out pointers into it, and these stay
// valid for the rest of the program.
const std::vector<ClassFields>& geomClasses() {
    static const std::vector<ClassFields> classes = {
        {"Point", {{"x", 0.0}, {"y", 0.0}}},
        {"ColorTransform",
         {{"redMultiplier", 1.0}, {"greenMultiplier", 1.0}, {"blueMultiplier", 1.0}, {"alphaMultiplier", 1.0},
          {"redOffset", 0.0}, {"greenOffset", 0.0}, {"blueOffset", 0.0}, {"alphaOffset", 0.0}}},
    };
    return classes;
}

// Shadow-like filters share one layout: distance and angle, then the class's own members, then
// blurX, blurY, strength and quality, then the tail. DropShadowFilter therefore takes distance,
// angle, color, alpha, blurX, blurY, strength, quality, inner, knockout, hideObject, the order in
// which filtersOf passes them back.
const std::vector<ClassFields>& filterClasses() {
    const auto shadow = [](std::vector<Field> middle, std::vector<Field> tail) {
        std::vector<Field> all{{"distance", 4.0}, {"angle", 45.0}};
        all.insert(all.end(), middle.begin(), middle.end());
        const std::vector<Field> blur = {{"blurX", 4.0}, {"blurY", 4.0}, {"strength", 1.0}, {"quality", 1.0}};
        all.insert(all.end(), blur.begin(), blur.end());
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    // BlurFilter and GlowFilter are written out in full because they have no distance or angle;
    // 16777215 is 0xFFFFFF and 16711680 is 0xFF0000.
    static const std::vector<ClassFields> classes = {
        {"BevelFilter",
         shadow({{"highlightColor", 16777215.0}, {"highlightAlpha", 1.0}, {"shadowColor", 0.0}, {"shadowAlpha", 1.0}},
                {{"type", std::string("inner")}, {"knockout", false}})},
        {"BlurFilter", {{"blurX", 4.0}, {"blurY", 4.0}, {"quality", 1.0}}},
        {"ColorMatrixFilter", {{"matrix", Undefined{}}}},
        {"ConvolutionFilter",
         {{"matrixX", 0.0}, {"matrixY", 0.0}, {"matrix", Undefined{}}, {"divisor", 1.0}, {"bias", 0.0},
          {"preserveAlpha", true}, {"clamp", true}, {"color", 0.0}, {"alpha", 0.0}}},
        {"DisplacementMapFilter",
         {{"mapBitmap", Undefined{}}, {"mapPoint", Undefined{}}, {"componentX", 0.0}, {"componentY", 0.0},
          {"scaleX", 0.0}, {"scaleY", 0.0}, {"mode", std::string("wrap")}, {"color", 0.0}, {"alpha", 0.0}}},
        {"DropShadowFilter",
         shadow({{"color", 0.0}, {"alpha", 1.0}}, {{"inner", false}, {"knockout", false}, {"hideObject", false}})},
        {"GlowFilter",
         {{"color", 16711680.0}, {"alpha", 1.0}, {"blurX", 6.0}, {"blurY", 6.0}, {"strength", 2.0}, {"quality", 1.0},
          {"inner", false}, {"knockout", false}}},
        {"GradientBevelFilter",
         shadow({{"colors", Undefined{}}, {"alphas", Undefined{}}, {"ratios", Undefined{}}},
                {{"type", std::string("inner")}, {"knockout", false}})},
        {"GradientGlowFilter",
         shadow({{"colors", Undefined{}}, {"alphas", Undefined{}}, {"ratios", Undefined{}}},
                {{"type", std::string("outer")}, {"knockout", false}})},
    };
    return classes;
}

// Searches the geom classes, then the filter classes, and gives null for any other name, including
// "Transform", which has no field list and which newBuiltIn handles before calling this.
const ClassFields* findClass(const std::string& name) {
    for (const auto* list : {&geomClasses(), &filterClasses()}) {
        for (const ClassFields& c : *list) {
            if (name == c.name) {
                return &c;
            }
        }
    }
    return nullptr;
}

// The name at position i is the mode whose swf::BlendMode value is i + 1; blendModeOf and
// blendModeName both rely on this offset, so reordering the list changes the mapping of every
// mode.
constexpr std::array<std::string_view, 14> kBlendModes = {"normal",     "layer",    "multiply", "screen", "lighten",
                                                          "darken",     "difference", "add",    "subtract", "invert",
                                                          "alpha",      "erase",    "overlay",  "hardlight"};

// NaN becomes 0 and the value is clamped, then truncated, so 127.9 gives 127.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 255.0)); }

// Used wherever a script number reaches a swf structure, so that NaN and infinity never get there.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// Each class becomes a BuiltInClass object whose target is its name, registered as a member of a
// namespace object. The geom classes and Transform go under the object at kFlashGeom, and the
// filters go under a new Namespace object registered as "filters" on kFlash. Both indices must
// already be valid in s.objects.
void installGeomAndFilters(ScriptEngine::State& s) {
    const auto addClasses = [&s](std::size_t space, const std::vector<ClassFields>& classes) {
        for (const ClassFields& c : classes) {
            ScriptObject made;
            made.kind = ObjectKind::BuiltInClass;
            made.target = std::string(c.name);
            s.objects.push_back(std::move(made));
            // The index is taken after push_back, so it is the object just added.
            s.objects[space].members.emplace(c.name, ObjectRef{s.objects.size() - 1});
        }
    };
    addClasses(kFlashGeom, geomClasses());
    ScriptObject transform;
    transform.kind = ObjectKind::BuiltInClass;
    transform.target = std::string("Transform");
    s.objects.push_back(std::move(transform));
    s.objects[kFlashGeom].members.emplace("Transform", ObjectRef{s.objects.size() - 1});
    ScriptObject filters;
    filters.kind = ObjectKind::Namespace;
    s.objects.push_back(std::move(filters));
    // Captured after the push so that addClasses registers the filter classes under this new
    // namespace.
    const std::size_t space = s.objects.size() - 1;
    s.objects[kFlash].members.emplace("filters", ObjectRef{space});
    addClasses(space, filterClasses());
}

// A Transform needs a clip as its first argument and is otherwise undefined; any other known class
// gives a plain object whose target is the class name. callGeomMethod and filterFrom read that
// name to know the object's class, and unknown names give undefined.
Value Machine::newBuiltIn(const std::string& className, const std::vector<Value>& args) {
    if (className == "Transform") {
        const auto* clip = args.empty() ? nullptr : std::get_if<ClipRef>(&args[0]);
        return clip != nullptr ? transformOf(*clip) : Value(Undefined{});
    }
    const ClassFields* c = findClass(className);
    if (c == nullptr) {
        return Undefined{};
    }
    const ObjectRef made = newObject(ObjectKind::Plain);
    s_.objects[made.index].target = className;
    for (std::size_t i = 0; i < c->fields.size(); ++i) {
        // An undefined argument counts as missing, so new Point(undefined, 5) gives x 0 and y 5.
        const bool given = i < args.size() && !std::holds_alternative<Undefined>(args[i]);
        setObjectMember(made.index, c->fields[i].name, given ? args[i] : c->fields[i].fallback);
    }
    // Unless an object was given, the matrix becomes the 4x5 identity: the loop sets indices 0, 6,
    // 12 and 18, the diagonal of four rows of five.
    if (className == "ColorMatrixFilter" && !std::holds_alternative<ObjectRef>(getMember(made, "matrix"))) {
        std::vector<Value> identity(20, 0.0);
        for (std::size_t i = 0; i < 20; i += 6) {
            identity[i] = 1.0;
        }
        setObjectMember(made.index, "matrix", newArray(std::move(identity)));
    }
    return made;
}

// nullopt means the method is not handled here; objects whose target is not a class name, such as
// a Transform holding a ClipRef, never match.
std::optional<Value> Machine::callGeomMethod(ObjectRef owner, const std::string& name, const std::vector<Value>& args) {
    const auto* className = std::get_if<std::string>(&s_.objects[owner.index].target);
    if (className == nullptr) {
        return std::nullopt;
    }
    // clone works for any class: the copy keeps the class name and every member, including ones
    // the script added; member values are copied as Values, so an ObjectRef still refers to the
    // same object.
    if (name == "clone") {
        const ObjectRef made = newObject(ObjectKind::Plain);
        s_.objects[made.index].target = *className;
        const std::map<std::string, Value> members = s_.objects[owner.index].members;
        for (const auto& [member, value] : members) {
            setObjectMember(made.index, member, value);
        }
        return Value(made);
    }
    // Gives a new Point, leaving both operands unchanged: (3,4).subtract((1,1)) gives Point(2,3).
    if (*className == "Point" && (name == "add" || name == "subtract") && !args.empty()) {
        const double sign = name == "add" ? 1 : -1;
        return newBuiltIn("Point", {toNumber(getMember(owner, "x")) + sign * toNumber(getMember(args[0], "x")),
                                    toNumber(getMember(owner, "y")) + sign * toNumber(getMember(args[0], "y"))});
    }
    // Moves this Point in place and gives undefined; a missing delta counts as 0.
    if (*className == "Point" && name == "offset") {
        const double dx = args.empty() ? 0 : toNumber(args[0]);
        const double dy = args.size() < 2 ? 0 : toNumber(args[1]);
        setObjectMember(owner.index, "x", toNumber(getMember(owner, "x")) + dx);
        setObjectMember(owner.index, "y", toNumber(getMember(owner, "y")) + dy);
        return Value(Undefined{});
    }
    return std::nullopt;
}

// The Transform holds the clip's reference, not its values, so transformMember reads the clip anew
// each time.
Value Machine::transformOf(const ClipRef& clip) {
    const ObjectRef made = newObject(ObjectKind::Transform);
    s_.objects[made.index].target = clip;
    return made;
}

// Within what a movie's own matrix fields hold: scales within +-32768, offsets within 32-bit twips.
swf::Matrix Machine::matrixFrom(const Value& object) {
    // A missing or non-finite member takes its fallback and is then clamped, so an `a` of 1e6
    // becomes 32768.
    const auto at = [&](const char* name, double fallback, double most) {
        return std::clamp(finiteOr(toNumber(getMember(object, name)), fallback), -most, most);
    };
    constexpr double kScale = 32768;
    // Kept in pixels, so that multiplying by kTwipsPerPixel keeps the offset within the 32-bit
    // range.
    constexpr double kOffset = 2147483647.0 / kTwipsPerPixel;
    return {at("a", 1, kScale), at("b", 0, kScale), at("c", 0, kScale), at("d", 1, kScale),
            at("tx", 0, kOffset) * kTwipsPerPixel, at("ty", 0, kOffset) * kTwipsPerPixel};
}

// The reverse of matrixFrom's units: offsets go back from twips to pixels.
Value Machine::matrixObject(const swf::Matrix& m) {
    return newMatrix({m.a, m.b, m.c, m.d, m.tx / kTwipsPerPixel, m.ty / kTwipsPerPixel});
}

// Missing or non-finite members take the identity values (multipliers 1, offsets 0); nothing is
// clamped here.
swf::ColorTransform Machine::colorTransformFrom(const Value& object) {
    const auto at = [&](const char* name, double fallback) { return finiteOr(toNumber(getMember(object, name)), fallback); };
    return {at("redMultiplier", 1), at("greenMultiplier", 1), at("blueMultiplier", 1), at("alphaMultiplier", 1),
            at("redOffset", 0),     at("greenOffset", 0),     at("blueOffset", 0),     at("alphaOffset", 0)};
}

// Made through newBuiltIn, so the result is a ColorTransform with clone; the arguments follow the
// order in geomClasses.
Value Machine::colorTransformObject(const swf::ColorTransform& c) {
    return newBuiltIn("ColorTransform", {c.rMul, c.gMul, c.bMul, c.aMul, c.rAdd, c.gAdd, c.bAdd, c.aAdd});
}

// The members of a Transform are read from its clip each time, and setting one sets the clip's.
Value Machine::transformMember(ObjectRef transform, const std::string& name) {
    // If the clip is gone, every member reads as undefined.
    const auto* clip = std::get_if<ClipRef>(&s_.objects[transform.index].target);
    const auto found = clip != nullptr ? resolve(root_, clip->path) : std::nullopt;
    if (!found) {
        return Undefined{};
    }
    // When the path resolves to a timeline with no display object, that timeline's own placement
    // is read.
    const swf::Placement& own = found->object != nullptr ? found->object->placement() : found->timeline->ownPlacement();
    if (name == "matrix") {
        return matrixObject(own.matrix);
    }
    if (name == "colorTransform") {
        return colorTransformObject(own.colorTransform);
    }
    // Starts from the root's placement and multiplies in the object at each prefix of the path,
    // outermost first; prefixes with no object are skipped. For a two-name path this gives root,
    // then parent, then clip. The path's length is charged as steps.
    if (name == "concatenatedMatrix" || name == "concatenatedColorTransform") {
        swf::Matrix m = root_.ownPlacement().matrix;
        swf::ColorTransform c = root_.ownPlacement().colorTransform;
        for (std::size_t n = 1; n <= clip->path.size(); ++n) {
            if (const auto part = resolve(root_, DisplayPath(clip->path.begin(), clip->path.begin() + static_cast<std::ptrdiff_t>(n)));
                part && part->object != nullptr) {
                m = m * part->object->matrix;
                c = c * part->object->colorTransform;
            }
        }
        step(clip->path.size());
        return name == "concatenatedMatrix" ? matrixObject(m) : colorTransformObject(c);
    }
    // The count of objects that measure visited is charged as steps; a clip with nothing to
    // measure gives a zero rectangle.
    if (name == "pixelBounds") {
        std::size_t visited = 0;
        const std::optional<Box> box = measure(*found, root_, visited);
        step(visited);
        if (!box) {
            return rectangle({0.0, 0.0, 0.0, 0.0});
        }
        // The twips box becomes pixels with the corner floored and the width and height ceiled, so
        // the rectangle covers every partly covered pixel.
        return rectangle({std::floor(box->xMin / kTwipsPerPixel), std::floor(box->yMin / kTwipsPerPixel),
                          std::ceil((box->xMax - box->xMin) / kTwipsPerPixel), std::ceil((box->yMax - box->yMin) / kTwipsPerPixel)});
    }
    return Undefined{};
}

// Only matrix and colorTransform can be set, and only from an object; any other name or value is
// ignored.
void Machine::setTransformMember(ObjectRef transform, const std::string& name, const Value& value) {
    const auto* clip = std::get_if<ClipRef>(&s_.objects[transform.index].target);
    const auto found = clip != nullptr ? resolve(root_, clip->path) : std::nullopt;
    if (!found || !std::holds_alternative<ObjectRef>(value)) {
        return;
    }
    swf::Placement& own = found->object != nullptr ? found->object->placement() : found->timeline->ownPlacement();
    if (name == "matrix") {
        own.matrix = matrixFrom(value);
    } else if (name == "colorTransform") {
        own.colorTransform = colorTransformFrom(value);
    } else {
        return;
    }
    // Only display objects carry the flag that records a script changed their transform.
    if (found->object != nullptr) {
        found->object->transformedByScript = true;
    }
}

// A script's filter object as the painter's filter; none for a class the painter has none of.
std::optional<swf::Filter> Machine::filterFrom(const Value& object) {
    // Only objects whose target is a class name can become filters.
    const auto* ref = std::get_if<ObjectRef>(&object);
    const auto* className = ref != nullptr ? std::get_if<std::string>(&s_.objects[ref->index].target) : nullptr;
    if (className == nullptr) {
        return std::nullopt;
    }
    // A missing or non-finite member reads as 0 throughout.
    const auto number = [&](const char* name) { return finiteOr(toNumber(getMember(object, name)), 0.0); };
    const auto flag = [&](const char* name) { return toBool(getMember(object, name)); };
    // The colour is clamped to 0..0xFFFFFF and split into bytes; the alpha is in 0..1 and is
    // scaled to a byte, so 0.5 gives 127.
    const auto color = [&](const char* rgb, const char* alpha) {
        const auto c = static_cast<std::uint32_t>(std::clamp(number(rgb), 0.0, 16777215.0));
        return swf::Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                         channel(number(alpha) * 255)};
    };
    // quality becomes a pass count, clamped to 0..15 and truncated.
    const auto passes = [&] { return static_cast<int>(std::clamp(number("quality"), 0.0, 15.0)); };
    const auto shadow = [&](swf::ShadowFields& f, bool hasOffset) {
        f.blurX = std::clamp(number("blurX"), 0.0, 255.0);
        f.blurY = std::clamp(number("blurY"), 0.0, 255.0);
        // Degrees become radians after fmod, so 405 gives 45 degrees, which is pi/4; filters with
        // no offset get 0 angle and distance.
        f.angle = hasOffset ? std::fmod(number("angle"), 360.0) * std::numbers::pi / 180 : 0;
        f.distance = hasOffset ? std::clamp(number("distance"), -32768.0, 32768.0) : 0;  // as a movie can store
        f.strength = std::clamp(number("strength"), 0.0, 255.0);
        f.knockout = flag("knockout");
        f.passes = passes();
    };
    // "inner" sets inner, "full" puts the effect on top, and any other string such as "outer"
    // leaves both false.
    const auto typed = [&](swf::ShadowFields& f) {
        const std::string type = toString(getMember(object, "type"));
        f.inner = type == "inner";
        f.onTop = type == "full";
    };
    // At most 15 elements are read from each array, the entry count is that of the shortest of the
    // three, and the ratios are clamped to 0..255.
    const auto gradient = [&]() {
        const std::vector<Value> colors = elementsOf(getMember(object, "colors"), 15);
        const std::vector<Value> alphas = elementsOf(getMember(object, "alphas"), 15);
        const std::vector<Value> ratios = elementsOf(getMember(object, "ratios"), 15);
        std::vector<swf::GradientEntry> entries;
        for (std::size_t i = 0; i < colors.size() && i < alphas.size() && i < ratios.size(); ++i) {
            const auto c = static_cast<std::uint32_t>(std::clamp(finiteOr(toNumber(colors[i]), 0), 0.0, 16777215.0));
            entries.push_back({{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c),
                                channel(toNumber(alphas[i]) * 255)},
                               channel(toNumber(ratios[i]))});
        }
        return entries;
    };
    // Each class below maps to its painter filter; any class not named, such as
    // DisplacementMapFilter, gives none, and setFilters drops it.
    if (*className == "BlurFilter") {
        return swf::BlurFilter{std::clamp(number("blurX"), 0.0, 255.0), std::clamp(number("blurY"), 0.0, 255.0), passes()};
    }
    if (*className == "DropShadowFilter") {
        swf::DropShadowFilter f;
        shadow(f, true);
        f.inner = flag("inner");
        f.hideObject = flag("hideObject");
        f.color = color("color", "alpha");
        return f;
    }
    if (*className == "GlowFilter") {
        swf::GlowFilter f;
        shadow(f, false);
        f.inner = flag("inner");
        f.color = color("color", "alpha");
        return f;
    }
    if (*className == "BevelFilter") {
        swf::BevelFilter f;
        shadow(f, true);
        typed(f);
        f.highlightColor = color("highlightColor", "highlightAlpha");
        f.shadowColor = color("shadowColor", "shadowAlpha");
        return f;
    }
    if (*className == "GradientGlowFilter" || *className == "GradientBevelFilter") {
        swf::ShadowFields fields;
        shadow(fields, true);
        typed(fields);
        if (*className == "GradientGlowFilter") {
            swf::GradientGlowFilter f{fields};
            f.gradient = gradient();
            return f;
        }
        swf::GradientBevelFilter f{fields};
        f.gradient = gradient();
        return f;
    }
    if (*className == "ColorMatrixFilter") {
        swf::ColorMatrixFilter f;
        // At most 20 values are copied; with fewer, the remaining entries stay as the filter
        // structure holds them.
        const std::vector<Value> values = elementsOf(getMember(object, "matrix"), 20);
        for (std::size_t i = 0; i < values.size(); ++i) {
            f.matrix[i] = finiteOr(toNumber(values[i]), 0);
        }
        return f;
    }
    if (*className == "ConvolutionFilter") {
        swf::ConvolutionFilter f;
        // matrixX gives the columns and matrixY the rows, each clamped to 0..15.
        f.columns = static_cast<int>(std::clamp(number("matrixX"), 0.0, 15.0));
        f.rows = static_cast<int>(std::clamp(number("matrixY"), 0.0, 15.0));
        const std::vector<Value> values = elementsOf(getMember(object, "matrix"), static_cast<std::size_t>(f.columns * f.rows));
        for (const Value& v : values) {
            f.matrix.push_back(finiteOr(toNumber(v), 0));
        }
        // Pads with zeros or cuts to columns times rows, so a 3x3 filter given 4 values keeps
        // those 4 and adds five zeros.
        f.matrix.resize(static_cast<std::size_t>(f.columns * f.rows), 0.0);
        // The divisor is not clamped; only NaN and infinity are turned into 0.
        f.divisor = number("divisor");
        f.bias = number("bias");
        f.preserveAlpha = flag("preserveAlpha");
        f.clamp = flag("clamp");
        f.defaultColor = color("color", "alpha");
        return f;
    }
    return std::nullopt;
}

// Players keep no link between the array a script gave and the clip: reading gives copies.
Value Machine::filtersOf(const DisplayObject& o) {
    std::vector<Value> made;
    const auto rgb = [](const swf::Rgba& c) { return static_cast<double>(c.r << 16 | c.g << 8 | c.b); };
    const auto degrees = [](double radians) { return radians * 180 / std::numbers::pi; };
    // One step is charged per filter. The arguments follow the constructor orders in
    // filterClasses, with angles back in degrees and alphas back in 0..1.
    for (const swf::Filter& filter : o.filters) {
        step(1);
        if (const auto* f = std::get_if<swf::BlurFilter>(&filter)) {
            made.push_back(newBuiltIn("BlurFilter", {f->blurX, f->blurY, static_cast<double>(f->passes)}));
        } else if (const auto* f = std::get_if<swf::DropShadowFilter>(&filter)) {
            made.push_back(newBuiltIn("DropShadowFilter", {f->distance, degrees(f->angle), rgb(f->color), f->color.a / 255.0, f->blurX,
                                                           f->blurY, f->strength, static_cast<double>(f->passes), f->inner,
                                                           f->knockout, f->hideObject}));
        } else if (const auto* f = std::get_if<swf::GlowFilter>(&filter)) {
            made.push_back(newBuiltIn("GlowFilter", {rgb(f->color), f->color.a / 255.0, f->blurX, f->blurY, f->strength,
                                                     static_cast<double>(f->passes), f->inner, f->knockout}));
        } else if (const auto* f = std::get_if<swf::ColorMatrixFilter>(&filter)) {
            made.push_back(newBuiltIn("ColorMatrixFilter", {newArray(std::vector<Value>(f->matrix.begin(), f->matrix.end()))}));
        } else if (const auto* f = std::get_if<swf::BevelFilter>(&filter)) {
            made.push_back(newBuiltIn("BevelFilter", {f->distance, degrees(f->angle), rgb(f->highlightColor), f->highlightColor.a / 255.0,
                                                      rgb(f->shadowColor), f->shadowColor.a / 255.0, f->blurX, f->blurY, f->strength,
                                                      static_cast<double>(f->passes),
                                                      std::string(f->onTop ? "full" : f->inner ? "inner" : "outer"), f->knockout}));
        }
    }
    return newArray(std::move(made));
}

// Reads up to 64 elements, skips any that are not filter objects, and replaces the clip's whole
// list, so an empty array clears it.
void Machine::setFilters(DisplayObject& o, const Value& array) {
    std::vector<swf::Filter> filters;
    for (const Value& v : elementsOf(array, 64)) {
        if (std::optional<swf::Filter> f = filterFrom(v)) {
            filters.push_back(std::move(*f));
        }
    }
    o.filters = std::move(filters);
}

// Names map by their position plus 1; an unknown string gives nullopt without any numeric
// conversion. A number in 1..14 is truncated, so 3.7 gives 3, the value of "multiply".
std::optional<swf::BlendMode> blendModeOf(const Value& value, const Conversions& conv) {
    if (const auto* name = std::get_if<std::string>(&value)) {
        for (std::size_t i = 0; i < kBlendModes.size(); ++i) {
            if (*name == kBlendModes[i]) {
                return static_cast<swf::BlendMode>(i + 1);
            }
        }
        return std::nullopt;
    }
    const double n = conv.toNumber(value);
    if (n >= 1 && n <= static_cast<double>(kBlendModes.size())) {
        return static_cast<swf::BlendMode>(static_cast<int>(n));
    }
    return std::nullopt;
}

// A value outside 1..14 reads as "normal".
std::string blendModeName(swf::BlendMode mode) {
    const auto i = static_cast<std::size_t>(mode);
    return i >= 1 && i <= kBlendModes.size() ? std::string(kBlendModes[i - 1]) : std::string("normal");
}

}  // namespace lumigrab::player::avm1
