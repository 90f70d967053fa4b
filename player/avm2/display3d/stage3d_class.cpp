// flash.display.Stage3D, the stage's list of them, and what the flash.display3D classes share.
#include "display3d_native.h"

#include "player/avm2/byte_array.h"

#include <cmath>
#include <utility>

namespace lumigrab::player::avm2 {

namespace display3d {

Display3DState& state(Machine& vm) {
    // Created lazily on first use, so a movie that never touches Stage3D allocates nothing.
    if (!vm.display3d) vm.display3d = std::make_shared<Display3DState>();
    return *vm.display3d;
}

Native3D* nativeOf(Machine& vm, Value v, std::string_view className) {
    // Requires both a native side and a class; plain values and objects without native data give
    // null.
    if (!v.isObject() || !v.o->native || v.o->cls == nullptr) return nullptr;
    // Only the classes of this folder give their objects a native side of this kind.
    if (!v.o->cls->name.starts_with("flash.display3D.")) return nullptr;
    // An empty class name skips the instance test, leaving only the folder-prefix check.
    if (!className.empty() && !vm.isInstance(v, vm.builtin(className))) return nullptr;
    return static_cast<Native3D*>(const_cast<void*>(v.o->native.get()));
}

Native3D& required(Machine& vm, Value v, std::string_view className, const char* what) {
    Native3D* n = nativeOf(vm, v, className);
    if (n == nullptr) {
        // Null and undefined get the coded error 2007; any other wrong value gets a TypeError
        // naming the expected class.
        if (v.isNullish()) throwCoded(vm, "TypeError", 2007, "Parameter " + std::string(what) + " must be non-null.");
        vm.throwError("TypeError", std::string(what) + " is not a " + std::string(className));
    }
    return *n;
}

// Attaches the given native side to a fresh instance of the builtin class; this is how resources
// get the Native3D that nativeOf later reads.
Value make(Machine& vm, std::string_view className, std::shared_ptr<Native3D> native) {
    Object* o = vm.newObject(vm.builtin(className));
    o->native = std::move(native);
    return Value::object(o);
}

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value{}; }

double number(Machine& vm, std::span<const Value> args, std::size_t i, double fallback) {
    // Only undefined or missing arguments fall back; null is passed to toNumber.
    return i < args.size() && !args[i].isUndefined() ? vm.toNumber(args[i]) : fallback;
}

int integer(Machine& vm, std::span<const Value> args, std::size_t i, int fallback) {
    return i < args.size() && !args[i].isUndefined() ? vm.toInt32(args[i]) : fallback;
}

bool flag(Machine& vm, std::span<const Value> args, std::size_t i, bool fallback) {
    if (i >= args.size() || args[i].isUndefined()) return fallback;
    const Value v = args[i];
    // Booleans are read directly; any other value counts as true when its number is non-zero, so 0
    // is false and 2 is true.
    if (v.type == Type::Boolean) return v.b;
    return vm.toNumber(v) != 0;
}

std::string text(Machine& vm, std::span<const Value> args, std::size_t i, const std::string& fallback) {
    // Unlike the numeric readers, null also falls back here.
    return i < args.size() && !args[i].isNullish() ? vm.toString(args[i]) : fallback;
}

}  // namespace display3d

namespace {

using display3d::state;

int layerOf(Machine& vm, Value self) {
    const auto& objects = state(vm).objects;
    // The position in objects is the index shared by layers.layers, contexts and profiles; each
    // accessor below finds its entry through it.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (self.isObject() && objects[i] == self.o) return static_cast<int>(i);
    }
    vm.throwError("TypeError", "not a Stage3D of the stage");
}

stage3d::Stage3dLayer& layer(Machine& vm, Value self) {
    return state(vm).layers.layers[static_cast<std::size_t>(layerOf(vm, self))];
}

Value getX(Machine& vm, Value self, std::span<const Value>) { return Value::number(layer(vm, self).x); }
Value getY(Machine& vm, Value self, std::span<const Value>) { return Value::number(layer(vm, self).y); }
Value getVisible(Machine& vm, Value self, std::span<const Value>) { return Value::boolean(layer(vm, self).visible); }

Value setX(Machine& vm, Value self, std::span<const Value> args) {
    const double v = display3d::number(vm, args, 0, 0);
    // Infinities and NaN are stored as 0.
    layer(vm, self).x = std::isfinite(v) ? v : 0;
    return Value{};
}

Value setY(Machine& vm, Value self, std::span<const Value> args) {
    const double v = display3d::number(vm, args, 0, 0);
    layer(vm, self).y = std::isfinite(v) ? v : 0;
    return Value{};
}

Value setVisible(Machine& vm, Value self, std::span<const Value> args) {
    // A call without an argument makes the layer visible.
    layer(vm, self).visible = display3d::flag(vm, args, 0, true);
    return Value{};
}

Value getContext(Machine& vm, Value self, std::span<const Value>) {
    Object* c = state(vm).contexts[static_cast<std::size_t>(layerOf(vm, self))];
    // Stays null until dispatchStage3dEvents has handled a request for this layer.
    return c != nullptr ? Value::object(c) : Value::null();
}

Value request(Machine& vm, Value self, std::string profile) {
    const auto index = static_cast<std::size_t>(layerOf(vm, self));
    auto& st = state(vm);
    st.profiles[index] = std::move(profile);
    // Only queued here; the context is built later by dispatchStage3dEvents. Two requests queue
    // two creations, each making a new context.
    st.pendingCreates.push_back(static_cast<int>(index));
    return Value{};
}

Value requestContext3D(Machine& vm, Value self, std::span<const Value> args) {
    // Arguments are (renderMode, profile). The profile is read from argument 1 and falls back to
    // "baseline" when missing or null.
    return request(vm, self, display3d::text(vm, args, 1, "baseline"));
}

Value requestMatchingProfiles(Machine& vm, Value self, std::span<const Value> args) {
    const Value profiles = display3d::arg(args, 0);
    std::string profile = "baseline";
    // Only the first listed profile is used; an empty or missing list gives "baseline".
    if (profiles.isObject() && !profiles.o->elements.empty()) profile = vm.toString(profiles.o->elements.front());
    return request(vm, self, profile);
}

}  // namespace

Value stage3Ds(Machine& vm) {
    auto& st = state(vm);
    std::vector<Value> items;
    for (auto& o : st.objects) {
        // The Stage3D objects are constructed lazily and kept, so every call returns the same
        // objects in a new Array. The length is set by whatever filled objects.
        if (o == nullptr) o = vm.construct(vm.definition("flash.display.Stage3D"), {}).o;
        items.push_back(Value::object(o));
    }
    return Value::object(vm.newArray(std::move(items)));
}

namespace {

// Sends `target` an Event of `type` when the event classes are there to carry it.
void dispatchEvent(Machine& vm, Value target, const char* type) {
    const Value eventClass = vm.definition("flash.events.Event");
    const Value dispatch = vm.getPublic(target, "dispatchEvent");
    // Without an Event class or a dispatchEvent method the event is dropped silently.
    if (eventClass.isUndefined() || dispatch.isNullish()) return;
    const Value name = vm.str(type);
    const Value event = vm.construct(eventClass, std::span<const Value>(&name, 1));
    vm.call(dispatch, target, std::span<const Value>(&event, 1));
}

}  // namespace

std::vector<std::string> dispatchStage3dEvents(Machine& vm) {
    std::vector<std::string> errors;
    if (!vm.display3d) return errors;
    // The queue is taken and cleared before dispatching, so events queued by handlers wait for the
    // next call. Each dispatch runs separately, so one failing handler does not stop the rest; its
    // error is reported as "type: message".
    for (const auto& event : std::exchange(vm.display3d->pendingEvents, {})) {
        const std::string& type = event.second;
        std::string error = vm.run([&] { dispatchEvent(vm, Value::object(event.first), type.c_str()); });
        if (!error.empty()) errors.push_back(type + ": " + error);
    }
    // Pending events go out before the queued creations, so in one pass textureReady handlers run
    // before any context3DCreate.
    const std::vector<int> due = std::exchange(vm.display3d->pendingCreates, {});
    for (const int index : due) {
        const Value stage3D = Value::object(vm.display3d->objects[static_cast<std::size_t>(index)]);
        std::string error = vm.run([&] {
            auto native = std::make_shared<display3d::Native3D>();
            native->context = std::make_shared<stage3d::Context3D>();
            const auto at = static_cast<std::size_t>(index);
            native->profile = vm.display3d->profiles[at];
            // The layer gets the same Context3D, so whatever draws layers sees this context.
            vm.display3d->layers.layers[at].context = native->context;
            // The context is stored before the event is sent, so a context3DCreate handler reading
            // stage3D.context3D finds it.
            vm.display3d->contexts[at] = display3d::make(vm, "flash.display3D.Context3D", native).o;
            dispatchEvent(vm, stage3D, "context3DCreate");
        });
        if (!error.empty()) errors.push_back("context3DCreate: " + error);
    }
    return errors;
}

const stage3d::Stage3dLayers* stage3dLayers(const Machine& vm) {
    // Null until some Stage3D state has been created.
    return vm.display3d ? &vm.display3d->layers : nullptr;
}

void installDisplay3D(Machine& vm) {
    Class* base = vm.builtin("flash.events.EventDispatcher");
    Class* c = vm.defineClass("flash.display.Stage3D", base != nullptr ? base : vm.objectClass(), nullptr);
    // Unsealed, so scripts may add properties to Stage3D objects.
    c->sealed = false;
    auto& t = c->instanceTraits;
    vm.defineGetter(t, "x", getX);
    vm.defineSetter(t, "x", setX);
    vm.defineGetter(t, "y", getY);
    vm.defineSetter(t, "y", setY);
    vm.defineGetter(t, "visible", getVisible);
    vm.defineSetter(t, "visible", setVisible);
    vm.defineGetter(t, "context3D", getContext);
    vm.defineMethod(t, "requestContext3D", requestContext3D);
    vm.defineMethod(t, "requestContext3DMatchingProfiles", requestMatchingProfiles);
    display3d::installEnumClasses(vm);
    display3d::installResourceClasses(vm);
    display3d::installContext3D(vm);
    display3d::installMatrix3D(vm);
    // stage.stage3Ds is added only when a Stage class exists to carry it.
    if (Class* stage = vm.builtin("flash.display.Stage")) {
        vm.defineGetter(stage->instanceTraits, "stage3Ds", [](Machine& m, Value, std::span<const Value>) { return stage3Ds(m); });
    }
}

}  // namespace lumigrab::player::avm2
