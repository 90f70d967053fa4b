// flash.geom.Matrix3D as far as Stage3D programs lean on it to build their constants: the
// sixteen numbers column by column (rawData), identity, append and prepend of matrices,
// translations and scales, transpose, clone and copyFrom. Defined only when flash.geom has
// no Matrix3D of its own.
#include "display3d_native.h"

#include <array>

namespace lumigrab::player::avm2::display3d {

namespace {

using M = std::array<double, 16>;  // column-major: row r, column c at c * 4 + r

constexpr M kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

M& matrixOf(Machine& vm, Value v) {
    if (!v.isObject() || v.o->cls == nullptr || v.o->cls->name != "flash.geom.Matrix3D" || !v.o->native) {
        vm.throwError("TypeError", "not a Matrix3D");
    }
    return *static_cast<M*>(const_cast<void*>(v.o->native.get()));
}

// a * b, b applied first.
M multiply(const M& a, const M& b) {
    M out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[static_cast<std::size_t>(k * 4 + r)] * b[static_cast<std::size_t>(c * 4 + k)];
            out[static_cast<std::size_t>(c * 4 + r)] = sum;
        }
    }
    return out;
}

M translation(double x, double y, double z) {
    M t = kIdentity;
    t[12] = x;
    t[13] = y;
    t[14] = z;
    return t;
}

M scale(double x, double y, double z) {
    M s = kIdentity;
    s[0] = x;
    s[5] = y;
    s[10] = z;
    return s;
}

void setRaw(Machine& vm, M& m, Value v) {
    if (!v.isObject() || v.o->kind != ObjectKind::Array || v.o->elements.size() < 16) {
        vm.throwError("ArgumentError", "a Matrix3D takes sixteen numbers");
    }
    for (std::size_t i = 0; i < 16; ++i) m[i] = vm.toNumber(v.o->elements[i]);
}

Value init(Machine& vm, Value self, std::span<const Value> args) {
    auto m = std::make_shared<M>(kIdentity);
    if (!args.empty() && !args[0].isNullish()) setRaw(vm, *m, args[0]);
    self.o->native = m;
    return Value{};
}

Value getRaw(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Value> e;
    for (const double d : matrixOf(vm, self)) e.push_back(Value::number(d));
    return Value::object(vm.newArray(std::move(e)));
}

Value setRawData(Machine& vm, Value self, std::span<const Value> args) {
    setRaw(vm, matrixOf(vm, self), arg(args, 0));
    return Value{};
}

Value identity(Machine& vm, Value self, std::span<const Value>) {
    matrixOf(vm, self) = kIdentity;
    return Value{};
}

Value append(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    m = multiply(matrixOf(vm, arg(args, 0)), m);
    return Value{};
}

Value prepend(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    m = multiply(m, matrixOf(vm, arg(args, 0)));
    return Value{};
}

template <bool Append, bool Translate>
Value transform(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    const double x = number(vm, args, 0, Translate ? 0 : 1), y = number(vm, args, 1, Translate ? 0 : 1);
    const double z = number(vm, args, 2, Translate ? 0 : 1);
    const M t = Translate ? translation(x, y, z) : scale(x, y, z);
    m = Append ? multiply(t, m) : multiply(m, t);
    return Value{};
}

Value transpose(Machine& vm, Value self, std::span<const Value>) {
    M& m = matrixOf(vm, self);
    const M old = m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(c * 4 + r)] = old[static_cast<std::size_t>(r * 4 + c)];
    }
    return Value{};
}

Value clone(Machine& vm, Value self, std::span<const Value>) {
    const M& m = matrixOf(vm, self);
    const Value copy = vm.construct(vm.definition("flash.geom.Matrix3D"), {});
    matrixOf(vm, copy) = m;
    return copy;
}

Value copyFrom(Machine& vm, Value self, std::span<const Value> args) {
    matrixOf(vm, self) = matrixOf(vm, arg(args, 0));
    return Value{};
}

}  // namespace

void installMatrix3D(Machine& vm) {
    if (vm.builtin("flash.geom.Matrix3D") != nullptr) return;
    Class* c = vm.defineClass("flash.geom.Matrix3D", vm.objectClass(), init);
    auto& t = c->instanceTraits;
    vm.defineGetter(t, "rawData", getRaw);
    vm.defineSetter(t, "rawData", setRawData);
    const std::pair<const char*, NativeFn> methods[] = {
        {"identity", identity}, {"append", append}, {"prepend", prepend},
        {"appendTranslation", transform<true, true>}, {"prependTranslation", transform<false, true>},
        {"appendScale", transform<true, false>}, {"prependScale", transform<false, false>},
        {"transpose", transpose}, {"clone", clone}, {"copyFrom", copyFrom},
    };
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
}

}  // namespace lumigrab::player::avm2::display3d
