// flash.geom.Matrix3D as far as Stage3D programs lean on it to build their constants: the
// sixteen numbers column by column (rawData, a Vector.<Number>), identity, append and prepend
// of matrices, translations, scales and rotations about an axis, transpose, invert, rows,
// columns and the position, vectors transformed, clone and copyFrom. Defined only when
// flash.geom has no Matrix3D of its own.
#include "display3d_native.h"

#include "player/avm2/geom/geom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace lumigrab::player::avm2::display3d {

namespace {

using M = std::array<double, 16>;  // column-major: row r, column c at c * 4 + r

// Ones at indices 0, 5, 10 and 15: the diagonal in the column-major layout.
constexpr M kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The numbers of a Matrix3D or of an instance of a subclass.
M& matrixOf(Machine& vm, Value v) {
    // Walks up the base chain so a script subclass of Matrix3D is accepted too.
    const Class* c = v.isObject() ? v.o->cls : nullptr;
    while (c != nullptr && c->name != "flash.geom.Matrix3D") c = c->base;
    // native is set by init, so an object whose construction skipped init is rejected here as
    // well.
    if (c == nullptr || !v.o->native) vm.throwError("TypeError", "not a Matrix3D");
    return *static_cast<M*>(const_cast<void*>(v.o->native.get()));
}

// a * b, b applied first.
M multiply(const M& a, const M& b) {
    M out{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0;
            // out(r, c) = Σk a(r, k) · b(k, c), reading a along row r and b down column c.
            for (int k = 0; k < 4; ++k) sum += a[static_cast<std::size_t>(k * 4 + r)] * b[static_cast<std::size_t>(c * 4 + k)];
            out[static_cast<std::size_t>(c * 4 + r)] = sum;
        }
    }
    return out;
}

M translation(double x, double y, double z) {
    M t = kIdentity;
    // The translation lives in column 3, rows 0 to 2.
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

// Declared ahead so copyRawDataFrom can call it.
Value transpose(Machine& vm, Value self, std::span<const Value>);

// Rotation by `degrees` about the axis (x, y, z) through the origin, as players build it.
M rotation(double degrees, double x, double y, double z) {
    const double n = std::sqrt(x * x + y * y + z * z);
    // A zero-length axis gives no rotation at all rather than dividing by zero.
    if (n == 0) return kIdentity;
    x /= n, y /= n, z /= n;
    // Axis-angle form with t = 1 − cos. Example: 90° about z gives c = 0, s = 1, so column 0 is
    // (0, 1, 0) and the x axis turns onto y.
    const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a), t = 1 - c;
    return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0,
            t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0,
            t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0,
            0,                 0,                 0,                 1};
}

// A rotation about an axis through `pivot` (the origin when there is none).
M rotationAbout(Machine& vm, std::span<const Value> args) {
    // The arguments are (degrees, axis, pivot).
    const auto axis = geom::toVector3D(vm, arg(args, 1));
    const M r = rotation(number(vm, args, 0, 0), axis[0], axis[1], axis[2]);
    if (arg(args, 2).isNullish()) return r;
    const auto p = geom::toVector3D(vm, arg(args, 2));
    // Rightmost first: move the pivot to the origin, rotate, then move back. Example: 180° about z
    // with pivot (1, 0, 0) takes (2, 0, 0) to (1, 0, 0), then (−1, 0, 0), then (0, 0, 0).
    return multiply(translation(p[0], p[1], p[2]), multiply(r, translation(-p[0], -p[1], -p[2])));
}

// A Vector.<Number> (or an Array) of at least `count` numbers from `index` on.
const std::vector<Value>& numbers(Machine& vm, Value v, std::size_t index, std::size_t count) {
    // The error names the first index past the required range, index + count.
    if (!v.isObject() || v.o->elements.size() < index + count) {
        vm.throwError("RangeError", "Error #1125: The index " + std::to_string(index + count) + " is out of range.");
    }
    return v.o->elements;
}

void setRaw(Machine& vm, M& m, Value v) {
    // Length is checked before anything is written, so a short array leaves the matrix unchanged.
    // Elements past the sixteenth are ignored.
    if (!v.isObject() || v.o->elements.size() < 16) vm.throwError("ArgumentError", "a Matrix3D takes sixteen numbers");
    for (std::size_t i = 0; i < 16; ++i) m[i] = vm.toNumber(v.o->elements[i]);
}

Value numberVector(Machine& vm, std::vector<Value> elements) {
    Object* o = vm.newObject(vm.builtin("__AS3__.vec.Vector$double"));
    o->elements = std::move(elements);
    return Value::object(o);
}

Value init(Machine& vm, Value self, std::span<const Value> args) {
    // Each Matrix3D owns its own sixteen numbers; with no argument, or a null or undefined one, it
    // starts as identity.
    auto m = std::make_shared<M>(kIdentity);
    if (!args.empty() && !args[0].isNullish()) setRaw(vm, *m, args[0]);
    self.o->native = m;
    return Value{};
}

Value getRaw(Machine& vm, Value self, std::span<const Value>) {
    std::vector<Value> e;
    // Builds a new vector each time, so changing the returned rawData does not change the matrix;
    // it must be assigned back.
    for (const double d : matrixOf(vm, self)) e.push_back(Value::number(d));
    return numberVector(vm, std::move(e));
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
    // The argument is applied after the current transform: m becomes other · m.
    m = multiply(matrixOf(vm, arg(args, 0)), m);
    return Value{};
}

Value prepend(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    // The argument is applied before the current transform: m becomes m · other.
    m = multiply(m, matrixOf(vm, arg(args, 0)));
    return Value{};
}

template <bool Append, bool Translate>
Value transform(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    // Missing arguments default to 0 for translations and 1 for scales, so appendScale(2) scales
    // by (2, 1, 1).
    const double x = number(vm, args, 0, Translate ? 0 : 1), y = number(vm, args, 1, Translate ? 0 : 1);
    const double z = number(vm, args, 2, Translate ? 0 : 1);
    const M t = Translate ? translation(x, y, z) : scale(x, y, z);
    m = Append ? multiply(t, m) : multiply(m, t);
    return Value{};
}

template <bool Append>
Value rotate(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    const M r = rotationAbout(vm, args);
    m = Append ? multiply(r, m) : multiply(m, r);
    return Value{};
}

Value getPosition(Machine& vm, Value self, std::span<const Value>) {
    const M& m = matrixOf(vm, self);
    // The position comes back with w = 0, not the stored m[15].
    return geom::fromVector3D(vm, {m[12], m[13], m[14], 0});
}
Value setPosition(Machine& vm, Value self, std::span<const Value> args) {
    const auto p = geom::toVector3D(vm, arg(args, 0));
    M& m = matrixOf(vm, self);
    m[12] = p[0], m[13] = p[1], m[14] = p[2];
    return Value{};
}

double determinantOf(const M& m) {
    // Laplace expansion: the six 2×2 minors from rows 0 and 1, each times its complementary minor
    // from rows 2 and 3. For identity only the first product survives, giving 1.
    return (m[0] * m[5] - m[4] * m[1]) * (m[10] * m[15] - m[14] * m[11]) -
           (m[0] * m[9] - m[8] * m[1]) * (m[6] * m[15] - m[14] * m[7]) +
           (m[0] * m[13] - m[12] * m[1]) * (m[6] * m[11] - m[10] * m[7]) +
           (m[4] * m[9] - m[8] * m[5]) * (m[2] * m[15] - m[14] * m[3]) -
           (m[4] * m[13] - m[12] * m[5]) * (m[2] * m[11] - m[10] * m[3]) +
           (m[8] * m[13] - m[12] * m[9]) * (m[2] * m[7] - m[6] * m[3]);
}

Value determinant(Machine& vm, Value self, std::span<const Value>) { return Value::number(determinantOf(matrixOf(vm, self))); }

// Inverts in place by cofactors; a singular matrix stays as it is and gives false.
Value invert(Machine& vm, Value self, std::span<const Value>) {
    M& m = matrixOf(vm, self);
    const double det = determinantOf(m);
    // The singularity test has a fixed absolute threshold, independent of the matrix's scale.
    if (std::abs(det) < 1e-15) return Value::boolean(false);
    M inv{};
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // cofactor of element (r, c), placed transposed
            double minor[9];
            int k = 0;
            for (int cc = 0; cc < 4; ++cc) {
                if (cc == c) continue;
                for (int rr = 0; rr < 4; ++rr) {
                    // The minor is gathered column-major, skipping column c and row r, which gives
                    // the 3×3 matrix whose determinant is d3.
                    if (rr != r) minor[k++] = m[static_cast<std::size_t>(cc * 4 + rr)];
                }
            }
            const double d3 = minor[0] * (minor[4] * minor[8] - minor[5] * minor[7]) -
                              minor[3] * (minor[1] * minor[8] - minor[2] * minor[7]) +
                              minor[6] * (minor[1] * minor[5] - minor[2] * minor[4]);
            // Writing the cofactor of (r, c) at index r * 4 + c puts it at row c, column r: the
            // adjugate. Example: scale(2, 2, 2) has det 8, and each diagonal cofactor is 4, giving
            // 0.5.
            inv[static_cast<std::size_t>(r * 4 + c)] = ((r + c) % 2 == 0 ? d3 : -d3) / det;
        }
    }
    m = inv;
    return Value::boolean(true);
}

template <bool Translate>
Value transformVector(Machine& vm, Value self, std::span<const Value> args) {
    const M& m = matrixOf(vm, self);
    const auto v = geom::toVector3D(vm, arg(args, 0));
    std::array<double, 4> out{};
    for (std::size_t r = 0; r < 4; ++r) {
        // Computes m · (x, y, z, 1). deltaTransformVector drops column 3, so translation does not
        // move it, and its w is then forced to 0.
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + (Translate ? m[12 + r] : 0);
    }
    if (!Translate) out[3] = 0;
    return geom::fromVector3D(vm, out);
}

// Rows (Row true) or columns of the matrix to and from Vector3D values.
template <bool Row>
Value copyVectorTo(Machine& vm, Value self, std::span<const Value> args) {
    const M& m = matrixOf(vm, self);
    const int i = integer(vm, args, 0, 0);
    // An index outside 0 to 3 returns silently, without even checking the target.
    if (i < 0 || i > 3) return Value{};
    std::array<double, 4> v{};
    // Row i takes elements i, 4 + i, 8 + i and 12 + i; column i takes the four consecutive
    // elements from i * 4.
    for (std::size_t k = 0; k < 4; ++k) v[k] = Row ? m[k * 4 + static_cast<std::size_t>(i)] : m[static_cast<std::size_t>(i) * 4 + k];
    const Value target = arg(args, 1);
    if (!target.isObject() || target.o->slots.size() < 4) vm.throwError("TypeError", "not a Vector3D");
    // The target is changed in place, in its first four slots, and no new Vector3D is made.
    for (std::size_t k = 0; k < 4; ++k) target.o->slots[k] = Value::number(v[k]);
    return Value{};
}
template <bool Row>
Value copyVectorFrom(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    const int i = integer(vm, args, 0, 0);
    if (i < 0 || i > 3) return Value{};
    const auto v = geom::toVector3D(vm, arg(args, 1));
    for (std::size_t k = 0; k < 4; ++k) (Row ? m[k * 4 + static_cast<std::size_t>(i)] : m[static_cast<std::size_t>(i) * 4 + k]) = v[k];
    return Value{};
}

// copyRawDataFrom(vector, index = 0, transpose = false) and copyRawDataTo.
Value copyRawDataFrom(Machine& vm, Value self, std::span<const Value> args) {
    M& m = matrixOf(vm, self);
    const double at = number(vm, args, 1, 0);
    // NaN counts as 0 and the offset is clamped to [0, 2³² − 1] before conversion, so the cast
    // never sees a value out of range.
    const std::size_t index = static_cast<std::size_t>(std::clamp(std::isnan(at) ? 0.0 : at, 0.0, 4294967295.0));
    const auto& e = numbers(vm, arg(args, 0), index, 16);
    for (std::size_t i = 0; i < 16; ++i) m[i] = vm.toNumber(e[index + i]);
    // The raw data is read first, then transposed in place, so with the flag set the source is
    // taken row by row.
    if (flag(vm, args, 2, false)) transpose(vm, self, {});
    return Value{};
}
Value copyRawDataTo(Machine& vm, Value self, std::span<const Value> args) {
    // Works on a copy, so transposing for output leaves the stored matrix unchanged.
    M m = matrixOf(vm, self);
    if (flag(vm, args, 2, false)) {
        const M old = m;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m[static_cast<std::size_t>(c * 4 + r)] = old[static_cast<std::size_t>(r * 4 + c)];
        }
    }
    const Value target = arg(args, 0);
    if (!target.isObject()) vm.throwError("TypeError", "Error #2007: Parameter vector must be non-null.");
    const double at = number(vm, args, 1, 0);
    const std::size_t index = static_cast<std::size_t>(std::clamp(std::isnan(at) ? 0.0 : at, 0.0, 4294967295.0));
    if (target.o->elements.size() < index + 16) {
        // Growth is charged to the machine before the resize. Example: index 4 into an empty
        // vector makes 20 elements, with the first four set to 0.
        vm.charge((index + 16) * sizeof(Value));
        target.o->elements.resize(index + 16, Value::number(0));
    }
    for (std::size_t i = 0; i < 16; ++i) target.o->elements[index + i] = Value::number(m[i]);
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
    // Built through the script-visible constructor so init runs and gives the copy its own storage
    // before the numbers are copied in.
    const Value copy = vm.construct(vm.definition("flash.geom.Matrix3D"), {});
    matrixOf(vm, copy) = m;
    return copy;
}

Value copyFrom(Machine& vm, Value self, std::span<const Value> args) {
    // Copies the sixteen numbers by value; the two matrices stay independent afterwards.
    matrixOf(vm, self) = matrixOf(vm, arg(args, 0));
    return Value{};
}

}  // namespace

void installMatrix3D(Machine& vm) {
    // A Matrix3D that is already built in takes precedence, and nothing here is defined.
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
        {"appendRotation", rotate<true>}, {"prependRotation", rotate<false>}, {"invert", invert},
        {"transformVector", transformVector<true>}, {"deltaTransformVector", transformVector<false>},
        {"copyRowTo", copyVectorTo<true>}, {"copyColumnTo", copyVectorTo<false>},
        {"copyRowFrom", copyVectorFrom<true>}, {"copyColumnFrom", copyVectorFrom<false>},
        {"copyRawDataFrom", copyRawDataFrom}, {"copyRawDataTo", copyRawDataTo},
    };
    vm.defineGetter(t, "position", getPosition);
    vm.defineSetter(t, "position", setPosition);
    vm.defineGetter(t, "determinant", determinant);
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
}

}  // namespace lumigrab::player::avm2::display3d
