// flash.geom.Vector3D: a point or direction in three dimensions with a fourth component w
// (a rotation's angle or a projection's divisor). x, y, z and w are slots in that order, as the
// other value classes of flash.geom keep theirs.
#include "geom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

namespace lumigrab::player::avm2::geom {
namespace {

using V = std::array<double, 4>;

// This order is the slot order of Vector3D, which read, write and make index directly.
constexpr const char* kFields[] = {"x", "y", "z", "w"};

Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }
double numArg(Machine& vm, std::span<const Value> args, std::size_t i, double fallback) {
    return i < args.size() && !args[i].isUndefined() ? vm.toNumber(args[i]) : fallback;
}

// Looks the class up by name on each call, so installVector3D must have defined it before any
// Vector3D is read or made.
Class* vectorClass(Machine& vm) { return vm.builtin("flash.geom.Vector3D"); }

// Another value's components: slots of a Vector3D, properties of anything else.
V read(Machine& vm, Value v) {
    // Null and undefined stop here with the player's #1009 message; any other non-Vector3D value
    // is read through its x, y, z and w properties.
    if (v.isNullish()) vm.throwError("TypeError", "Error #1009: Cannot access a property or method of a null object reference.");
    V out{};
    if (v.isObject() && vm.isInstance(v, vectorClass(vm)) && v.o->slots.size() >= 4) {
        for (std::size_t i = 0; i < 4; ++i) out[i] = vm.toNumber(v.o->slots[i]);
        return out;
    }
    for (std::size_t i = 0; i < 4; ++i) out[i] = vm.toNumber(vm.getPublic(v, kFields[i]));
    return out;
}

void write(Machine& vm, Value self, const V& v) {
    // A receiver that is not a Vector3D is refused; otherwise all four slots are overwritten, w
    // included, so callers pass back the w they read to keep it.
    if (!self.isObject() || !vm.isInstance(self, vectorClass(vm))) vm.throwError("TypeError", "method called on " + vm.describe(self));
    for (std::size_t i = 0; i < 4; ++i) self.o->slots[i] = Value::number(v[i]);
}

Value make(Machine& vm, const V& v) {
    Object* o = vm.newObject(vectorClass(vm));
    for (std::size_t i = 0; i < 4; ++i) o->slots[i] = Value::number(v[i]);
    return Value::object(o);
}

// Only x, y and z take part; w is left out of dot products and lengths.
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double length(const V& a) { return std::sqrt(dot(a, a)); }

Value init(Machine& vm, Value self, std::span<const Value> args) {
    // Absent or undefined arguments give 0, so `new Vector3D(1)` is (1, 0, 0, 0).
    if (self.isObject()) write(vm, self, {numArg(vm, args, 0, 0), numArg(vm, args, 1, 0), numArg(vm, args, 2, 0), numArg(vm, args, 3, 0)});
    return Value();
}

Value getLength(Machine& vm, Value s, std::span<const Value>) { return Value::number(length(read(vm, s))); }
Value getLengthSquared(Machine& vm, Value s, std::span<const Value>) {
    const V a = read(vm, s);
    return Value::number(dot(a, a));
}

// The results of add, subtract and crossProduct have w 0, as players give them.
Value add(Machine& vm, Value s, std::span<const Value> args) {
    const V a = read(vm, s), b = read(vm, arg(args, 0));
    return make(vm, {a[0] + b[0], a[1] + b[1], a[2] + b[2], 0});
}
Value subtract(Machine& vm, Value s, std::span<const Value> args) {
    const V a = read(vm, s), b = read(vm, arg(args, 0));
    return make(vm, {a[0] - b[0], a[1] - b[1], a[2] - b[2], 0});
}
Value crossProduct(Machine& vm, Value s, std::span<const Value> args) {
    const V a = read(vm, s), b = read(vm, arg(args, 0));
    // For X = (1, 0, 0) and Y = (0, 1, 0), the components are 0·0 − 0·1 = 0, 0·0 − 1·0 = 0 and 1·1
    // − 0·0 = 1, which gives (0, 0, 1).
    return make(vm, {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 1});
}
Value dotProduct(Machine& vm, Value s, std::span<const Value> args) { return Value::number(dot(read(vm, s), read(vm, arg(args, 0)))); }

Value incrementBy(Machine& vm, Value s, std::span<const Value> args) {
    V a = read(vm, s);
    const V b = read(vm, arg(args, 0));
    // Only x, y and z change; w is written back as it was read.
    for (std::size_t i = 0; i < 3; ++i) a[i] += b[i];
    write(vm, s, a);
    return Value();
}
Value decrementBy(Machine& vm, Value s, std::span<const Value> args) {
    V a = read(vm, s);
    const V b = read(vm, arg(args, 0));
    for (std::size_t i = 0; i < 3; ++i) a[i] -= b[i];
    write(vm, s, a);
    return Value();
}
Value scaleBy(Machine& vm, Value s, std::span<const Value> args) {
    V a = read(vm, s);
    // An absent or undefined factor counts as 0, which sets x, y and z to zero.
    const double k = numArg(vm, args, 0, 0);
    for (std::size_t i = 0; i < 3; ++i) a[i] *= k;
    write(vm, s, a);
    return Value();
}
Value negate(Machine& vm, Value s, std::span<const Value>) {
    V a = read(vm, s);
    for (std::size_t i = 0; i < 3; ++i) a[i] = -a[i];
    write(vm, s, a);
    return Value();
}
// Makes the vector one long and gives the length it had; a zero vector stays as it is.
Value normalize(Machine& vm, Value s, std::span<const Value>) {
    V a = read(vm, s);
    const double n = length(a);
    // For (3, 4, 0), n = 5, the vector becomes (0.6, 0.8, 0) and 5 is returned.
    if (n != 0) {
        for (std::size_t i = 0; i < 3; ++i) a[i] /= n;
        write(vm, s, a);
    }
    return Value::number(n);
}
Value project(Machine& vm, Value s, std::span<const Value>) {
    V a = read(vm, s);
    // Divides x, y and z by w and keeps w itself: (2, 4, 6, 2) becomes (1, 2, 3, 2).
    for (std::size_t i = 0; i < 3; ++i) a[i] /= a[3];
    write(vm, s, a);
    return Value();
}

Value equals(Machine& vm, Value s, std::span<const Value> args) {
    const V a = read(vm, s), b = read(vm, arg(args, 0));
    // w is also compared when the second argument is an object, a value that converts to a
    // non-zero number, or the boolean true.
    const bool all = arg(args, 1).isObject() || vm.toNumber(arg(args, 1)) != 0 || (arg(args, 1).type == Type::Boolean && arg(args, 1).b);
    return Value::boolean(a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && (!all || a[3] == b[3]));
}
Value nearEquals(Machine& vm, Value s, std::span<const Value> args) {
    const V a = read(vm, s), b = read(vm, arg(args, 0));
    const double tolerance = numArg(vm, args, 1, 0);
    // Only a real boolean true brings w into the test; the comparison is strict, so each
    // difference must be below the tolerance.
    const bool all = arg(args, 2).type == Type::Boolean && arg(args, 2).b;
    bool near = true;
    for (std::size_t i = 0; i < (all ? 4u : 3u); ++i) near = near && std::abs(a[i] - b[i]) < tolerance;
    return Value::boolean(near);
}

Value clone(Machine& vm, Value s, std::span<const Value>) { return make(vm, read(vm, s)); }
Value copyFrom(Machine& vm, Value s, std::span<const Value> args) {
    V a = read(vm, s);
    const V b = read(vm, arg(args, 0));
    // Copies x, y and z only; the receiver's w stays as it was.
    for (std::size_t i = 0; i < 3; ++i) a[i] = b[i];
    write(vm, s, a);
    return Value();
}
Value setTo(Machine& vm, Value s, std::span<const Value> args) {
    V a = read(vm, s);
    // Sets x, y and z only, with missing arguments as 0; w is kept.
    for (std::size_t i = 0; i < 3; ++i) a[i] = numArg(vm, args, i, 0);
    write(vm, s, a);
    return Value();
}
Value toString(Machine& vm, Value s, std::span<const Value>) {
    const V a = read(vm, s);
    const auto n = [&](double d) { return vm.toString(Value::number(d)); };
    // w is not printed.
    return vm.str("Vector3D(" + n(a[0]) + ", " + n(a[1]) + ", " + n(a[2]) + ")");
}

Value angleBetween(Machine& vm, Value, std::span<const Value> args) {
    const V a = read(vm, arg(args, 0)), b = read(vm, arg(args, 1));
    // The cosine is clamped because rounding can push it slightly past ±1, where acos would give
    // NaN. For (1, 0, 0) and (0, 1, 0), c = 0 and the result is π/2.
    const double c = dot(a, b) / (length(a) * length(b));
    return Value::number(std::acos(std::clamp(c, -1.0, 1.0)));
}
Value distance(Machine& vm, Value, std::span<const Value> args) {
    const V a = read(vm, arg(args, 0)), b = read(vm, arg(args, 1));
    // This is the Euclidean distance over x, y and z; both w values are ignored.
    return Value::number(length({a[0] - b[0], a[1] - b[1], a[2] - b[2], 0}));
}
template <int Axis>
Value axis(Machine& vm, Value, std::span<const Value>) {
    // Each read of an axis constant builds a new object, so changing one does not affect the next
    // read. X_AXIS is (1, 0, 0, 0).
    V v{};
    v[Axis] = 1;
    return make(vm, v);
}

}  // namespace

Value fromVector3D(Machine& vm, const std::array<double, 4>& v) { return make(vm, v); }
std::array<double, 4> toVector3D(Machine& vm, Value v) { return read(vm, v); }

void installVector3D(Machine& vm) {
    Class* c = vm.defineClass("flash.geom.Vector3D", vm.objectClass(), init);
    // Every field becomes a slot defaulting to 0, in kFields order, which read and write rely on.
    for (const char* name : kFields) vm.defineSlot(c->instanceTraits, name, Value::number(0));
    auto& t = c->instanceTraits;
    vm.defineGetter(t, "length", getLength);
    vm.defineGetter(t, "lengthSquared", getLengthSquared);
    const std::pair<const char*, NativeFn> methods[] = {
        {"add", add}, {"subtract", subtract}, {"crossProduct", crossProduct}, {"dotProduct", dotProduct},
        {"incrementBy", incrementBy}, {"decrementBy", decrementBy}, {"scaleBy", scaleBy}, {"negate", negate},
        {"normalize", normalize}, {"project", project}, {"equals", equals}, {"nearEquals", nearEquals},
        {"clone", clone}, {"copyFrom", copyFrom}, {"setTo", setTo}, {"toString", toString},
    };
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
    // angleBetween and distance sit on the class and ignore their receiver, taking both vectors as
    // arguments.
    vm.defineMethod(c->classTraits, "angleBetween", angleBetween);
    vm.defineMethod(c->classTraits, "distance", distance);
    vm.defineGetter(c->classTraits, "X_AXIS", axis<0>);
    vm.defineGetter(c->classTraits, "Y_AXIS", axis<1>);
    vm.defineGetter(c->classTraits, "Z_AXIS", axis<2>);
}

}  // namespace lumigrab::player::avm2::geom
