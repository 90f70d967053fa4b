// The drawing commands as values (GraphicsSolidFill, GraphicsPath, GraphicsStroke ...) and
// Graphics.drawGraphicsData, which plays them on a Graphics object.
#include "display_classes.h"

#include <cmath>
#include <string>
#include <tuple>

namespace lumigrab::player::avm2::display {
namespace {

// Defines eight drawing-command classes from one table and replays instances of them as calls on a
// Graphics object. `dataClasses()` supplies each class's name, its kind interface and its fields
// in slot order. `installGraphicsData` builds each class with the matching `dataInit` constructor,
// which fills slots from arguments or field defaults. GraphicsPath gains drawing methods that
// append command codes and coordinates to its commands and data vectors. `drawGraphicsData` walks
// a vector of these objects and calls the Graphics object's public methods by name; `arg` yields
// an undefined Value for an index past the arguments.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// A slot name paired with a function that makes its default; a function is needed because the
// string defaults must be created through the Machine.
struct Field {
    const char* name;
    Value (*initial)(Machine&);
};
Value zero(Machine&) { return Value::integer(0); }
Value one(Machine&) { return Value::integer(1); }
// The default for GraphicsStroke's thickness.
Value nan(Machine&) { return Value::number(std::nan("")); }
Value three(Machine&) { return Value::integer(3); }
Value null(Machine&) { return Value::null(); }
Value no(Machine&) { return Value::boolean(false); }
Value yes(Machine&) { return Value::boolean(true); }
Value linear(Machine& vm) { return vm.str("linear"); }
Value pad(Machine& vm) { return vm.str("pad"); }
Value rgb(Machine& vm) { return vm.str("rgb"); }
Value normal(Machine& vm) { return vm.str("normal"); }
Value noCaps(Machine& vm) { return vm.str("none"); }
Value round(Machine& vm) { return vm.str("round"); }
Value evenOdd(Machine& vm) { return vm.str("evenOdd"); }
Value none(Machine& vm) { return vm.str("none"); }

// A class under flash.display: the kind interface it implements alongside IGraphicsData, and its
// fields in slot order.
struct DataClass {
    const char* name;
    const char* interface;
    std::vector<Field> fields;
};

// Entry i pairs with kInits[i], and fields[j] pairs with instance slot j because
// installGraphicsData declares slots in this order, so entries must not be reordered without
// kInits.
const std::vector<DataClass>& dataClasses() {
    static const std::vector<DataClass> classes = {
        {"GraphicsSolidFill", "IGraphicsFill", {{"color", zero}, {"alpha", one}}},
        {"GraphicsGradientFill", "IGraphicsFill",
         {{"type", linear}, {"colors", null}, {"alphas", null}, {"ratios", null}, {"matrix", null},
          {"spreadMethod", pad}, {"interpolationMethod", rgb}, {"focalPointRatio", zero}}},
        {"GraphicsBitmapFill", "IGraphicsFill", {{"bitmapData", null}, {"matrix", null}, {"repeat", yes}, {"smooth", no}}},
        {"GraphicsShaderFill", "IGraphicsFill", {{"shader", null}, {"matrix", null}}},
        {"GraphicsEndFill", "IGraphicsFill", {}},
        {"GraphicsStroke", "IGraphicsStroke",
         {{"thickness", nan}, {"pixelHinting", no}, {"scaleMode", normal}, {"caps", noCaps}, {"joints", round},
          {"miterLimit", three}, {"fill", null}}},
        {"GraphicsPath", "IGraphicsPath", {{"commands", null}, {"data", null}, {"winding", evenOdd}}},
        {"GraphicsTrianglePath", "IGraphicsPath", {{"vertices", null}, {"indices", null}, {"uvtData", null}, {"culling", none}}},
    };
    return classes;
}

// Each class's constructor takes its fields in order.
template <std::size_t I>
Value dataInit(Machine& vm, Value self, std::span<const Value> args) {
    // A non-object receiver has no slots to fill.
    if (!self.isObject()) return Value();
    const auto& fields = dataClasses()[I].fields;
    // Undefined or missing arguments take the field's default, and extra arguments are ignored:
    // new GraphicsSolidFill(0xFF0000) gives color 0xFF0000 and alpha 1, and new
    // GraphicsStroke(undefined, true) keeps thickness NaN.
    for (std::size_t i = 0; i < fields.size() && i < self.o->slots.size(); ++i) {
        self.o->slots[i] = i < args.size() && !args[i].isUndefined() ? args[i] : fields[i].initial(vm);
    }
    return Value();
}

// Must have exactly one entry per dataClasses() entry, in the same order.
constexpr NativeFn kInits[] = {dataInit<0>, dataInit<1>, dataInit<2>, dataInit<3>, dataInit<4>, dataInit<5>, dataInit<6>, dataInit<7>};

Value field(Machine& vm, Value v, const char* name) { return vm.getPublic(v, name); }

// GraphicsPath's own drawing methods add to its commands and data.
Value vectorOf(Machine& vm, Value path, const char* name, const char* type) {
    // A null field, as every GraphicsPath starts with, is replaced by a new empty Vector that is
    // stored back, so later calls append to the same vector.
    Value v = field(vm, path, name);
    if (!v.isObject()) {
        v = Value::object(vm.newObject(vm.builtin(std::string("__AS3__.vec.Vector$") + type)));
        vm.setPublic(path, name, v);
    }
    return v;
}
Value addPath(Machine& vm, Value self, int command, std::span<const Value> args, std::size_t count) {
    // Charges for one command plus count numbers before either vector grows.
    vm.charge((count + 1) * sizeof(Value));
    vectorOf(vm, self, "commands", "int").o->elements.push_back(Value::integer(command));
    auto& data = vectorOf(vm, self, "data", "double").o->elements;
    // Data always grows by exactly count: a missing argument is converted from an undefined Value,
    // so curveTo(1, 2) still appends four numbers after command 3.
    for (std::size_t i = 0; i < count; ++i) data.push_back(Value::number(vm.toNumber(arg(args, i))));
    return Value();
}
// Command codes appended: 1 move, 2 line, 3 quadratic curve (control then anchor), 4 and 5 the
// wide forms, 6 cubic curve with six numbers.
Value pathMoveTo(Machine& vm, Value s, std::span<const Value> a) { return addPath(vm, s, 1, a, 2); }
Value pathLineTo(Machine& vm, Value s, std::span<const Value> a) { return addPath(vm, s, 2, a, 2); }
Value pathCurveTo(Machine& vm, Value s, std::span<const Value> a) { return addPath(vm, s, 3, a, 4); }
Value pathWideMoveTo(Machine& vm, Value s, std::span<const Value> a) {
    // Wide forms take four data slots with two leading zeros: wideMoveTo(5, 7) appends command 4
    // and data 0, 0, 5, 7.
    const Value wide[] = {Value::integer(0), Value::integer(0), arg(a, 0), arg(a, 1)};
    return addPath(vm, s, 4, wide, 4);
}
Value pathWideLineTo(Machine& vm, Value s, std::span<const Value> a) {
    const Value wide[] = {Value::integer(0), Value::integer(0), arg(a, 0), arg(a, 1)};
    return addPath(vm, s, 5, wide, 4);
}
Value pathCubicCurveTo(Machine& vm, Value s, std::span<const Value> a) { return addPath(vm, s, 6, a, 6); }

bool is(Machine& vm, Value v, const char* cls) {
    return vm.isInstance(v, vm.builtin(std::string("flash.display.") + cls));
}

// Looks the method up by public name on the Graphics object and calls it with that object as this.
void call(Machine& vm, Value graphics, const char* method, std::vector<Value> args) {
    vm.call(vm.getPublic(graphics, method), graphics, args);
}

// Objects that match none of the listed classes make no call.
void beginFillOf(Machine& vm, Value g, Value fill) {
    if (is(vm, fill, "GraphicsSolidFill")) {
        call(vm, g, "beginFill", {field(vm, fill, "color"), field(vm, fill, "alpha")});
    } else if (is(vm, fill, "GraphicsGradientFill")) {
        std::vector<Value> args;
        // This order must match beginGradientFill's parameters; it is the same order as the
        // GraphicsGradientFill fields.
        for (const char* f : {"type", "colors", "alphas", "ratios", "matrix", "spreadMethod", "interpolationMethod", "focalPointRatio"}) {
            args.push_back(field(vm, fill, f));
        }
        call(vm, g, "beginGradientFill", std::move(args));
    } else if (is(vm, fill, "GraphicsBitmapFill")) {
        std::vector<Value> args;
        for (const char* f : {"bitmapData", "matrix", "repeat", "smooth"}) args.push_back(field(vm, fill, f));
        call(vm, g, "beginBitmapFill", std::move(args));
    } else if (is(vm, fill, "GraphicsEndFill")) {
        call(vm, g, "endFill", {});
    }
}

Value drawGraphicsData(Machine& vm, Value self, std::span<const Value> a) {
    const Value list = arg(a, 0);
    // throwError does not return here, so the list's elements are only read when it is an object.
    if (!list.isObject()) vm.throwError("TypeError", "Parameter graphicsData must be non-null.");
    // Iterates over a copy, so calls made during playback that change the list do not disturb the
    // loop.
    const std::vector<Value> items = list.o->elements;
    for (const Value& item : items) {
        // Null and other non-object entries are skipped.
        if (!item.isObject()) continue;
        if (is(vm, item, "GraphicsStroke")) {
            const Value fill = field(vm, item, "fill");
            // lineStyle gets a solid fill's colour and alpha; for any other fill it gets 0 and 1,
            // and a gradient fill is then applied by lineGradientStyle after the line is set.
            const bool solid = is(vm, fill, "GraphicsSolidFill");
            call(vm, self, "lineStyle",
                 {field(vm, item, "thickness"), solid ? field(vm, fill, "color") : Value::integer(0),
                  solid ? field(vm, fill, "alpha") : Value::integer(1), field(vm, item, "pixelHinting"),
                  field(vm, item, "scaleMode"), field(vm, item, "caps"), field(vm, item, "joints"), field(vm, item, "miterLimit")});
            if (is(vm, fill, "GraphicsGradientFill")) {
                std::vector<Value> args;
                for (const char* f : {"type", "colors", "alphas", "ratios", "matrix", "spreadMethod", "interpolationMethod", "focalPointRatio"}) {
                    args.push_back(field(vm, fill, f));
                }
                call(vm, self, "lineGradientStyle", std::move(args));
            }
        } else if (is(vm, item, "GraphicsPath")) {
            // A path whose commands or data were never set draws nothing; new GraphicsPath() with
            // no drawing calls is an example.
            if (field(vm, item, "commands").isObject() && field(vm, item, "data").isObject()) {
                call(vm, self, "drawPath", {field(vm, item, "commands"), field(vm, item, "data"), field(vm, item, "winding")});
            }
        } else if (is(vm, item, "GraphicsTrianglePath")) {
            // Only vertices is required; indices and uvtData are passed through even when null.
            if (field(vm, item, "vertices").isObject()) {
                call(vm, self, "drawTriangles",
                     {field(vm, item, "vertices"), field(vm, item, "indices"), field(vm, item, "uvtData"), field(vm, item, "culling")});
            }
        } else {
            // Every other item is treated as a fill.
            beginFillOf(vm, self, item);
        }
    }
    return Value();
}

}  // namespace

void installGraphicsData(Machine& vm) {
    // Reuses an interface class if one is already registered, so each interface is defined once
    // and shared by the classes that name it.
    const auto iface = [&](const char* name) {
        const std::string full = std::string("flash.display.") + name;
        Class* c = vm.builtin(full);
        if (c == nullptr) {
            c = vm.defineClass(full, vm.objectClass(), nullptr);
            c->isInterface = true;
        }
        return c;
    };
    Class* data = iface("IGraphicsData");
    for (std::size_t i = 0; i < dataClasses().size(); ++i) {
        const DataClass& d = dataClasses()[i];
        // Each class extends Object, uses its dataInit constructor and implements IGraphicsData
        // plus its kind interface.
        Class* c = vm.defineClass(std::string("flash.display.") + d.name, vm.objectClass(), kInits[i]);
        c->interfaces = {data, iface(d.interface)};
        // Slots start null; the constructor writes the defaults.
        for (const Field& f : d.fields) vm.defineSlot(c->instanceTraits, f.name, Value::null());
    }
    // GraphicsPath exists because the loop above defined it; flash.display.Graphics must already
    // be registered before this runs.
    auto& path = vm.builtin("flash.display.GraphicsPath")->instanceTraits;
    vm.defineMethod(path, "moveTo", pathMoveTo);
    vm.defineMethod(path, "lineTo", pathLineTo);
    vm.defineMethod(path, "curveTo", pathCurveTo);
    vm.defineMethod(path, "wideMoveTo", pathWideMoveTo);
    vm.defineMethod(path, "wideLineTo", pathWideLineTo);
    vm.defineMethod(path, "cubicCurveTo", pathCubicCurveTo);
    vm.defineMethod(vm.builtin("flash.display.Graphics")->instanceTraits, "drawGraphicsData", drawGraphicsData);
}

}  // namespace lumigrab::player::avm2::display
