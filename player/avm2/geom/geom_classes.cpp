// flash.geom's value classes. Every field is a slot in the order the constructor takes it, so
// that the C++ side reads them by index.
#include "geom.h"

#include "player/avm2/display/display_link.h"

#include <cmath>
#include <span>
#include <string>

namespace lumigrab::player::avm2::geom {
namespace {

// A missing argument comes back as an undefined Value, so every method can read fixed positions
// without checking how many arguments the script passed.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }
// An argument that is absent or explicitly undefined takes the fallback; any other value, null
// included, goes through the VM's number conversion.
double numArg(Machine& vm, std::span<const Value> args, std::size_t i, double fallback) {
    return i < args.size() && !args[i].isUndefined() ? vm.toNumber(args[i]) : fallback;
}

// The order of each list is the slot order that defineValueClass gives the class, so an index here
// is also a slot index in field, setField, make and initFields.
constexpr const char* kPointFields[] = {"x", "y"};
constexpr const char* kRectFields[] = {"x", "y", "width", "height"};
constexpr const char* kMatrixFields[] = {"a", "b", "c", "d", "tx", "ty"};
constexpr const char* kColorFields[] = {"redMultiplier", "greenMultiplier", "blueMultiplier", "alphaMultiplier",
                                        "redOffset", "greenOffset", "blueOffset", "alphaOffset"};

// The `which` codes used by field map to class pointers that installGeom stores in the display
// world; any code outside 0..2 falls to ColorTransform.
Class* classFor(Machine& vm, int which) {
    auto& c = display::world(vm).classes;
    return which == 0 ? c.point : which == 1 ? c.rectangle : which == 2 ? c.matrix : c.colorTransform;
}

// Field `i` of a value of class `which` (0 Point, 1 Rectangle, 2 Matrix, 3 ColorTransform): a
// slot for an instance, a property of anything else that has it.
template <std::size_t N>
double field(Machine& vm, Value v, int which, const char* const (&names)[N], std::size_t i) {
    // The slot fast path needs a real instance with enough slots; any other object falls through
    // to a named property read, so a plain object with x and y properties still works as a Point.
    if (v.isObject() && vm.isInstance(v, classFor(vm, which)) && i < v.o->slots.size()) return vm.toNumber(v.o->slots[i]);
    // Only null and undefined are refused; numbers, strings and other objects go on to the
    // property read.
    if (v.isNullish()) vm.throwError("TypeError", std::string("cannot read ") + names[i] + " of " + vm.describe(v));
    return vm.toNumber(vm.getPublic(v, names[i]));
}

// Writes straight into slot `i` without checking the class, and quietly does nothing for a
// non-object receiver or an index past the slots.
void setField(Value v, std::size_t i, double x) {
    if (v.isObject() && i < v.o->slots.size()) v.o->slots[i] = Value::number(x);
}

// Fills slots in order from index 0, so callers must pass no more values than the class has slots;
// every caller here passes exactly its class's field count.
Value make(Machine& vm, Class* cls, std::initializer_list<double> values) {
    Object* o = vm.newObject(cls);
    std::size_t i = 0;
    for (const double d : values) o->slots[i++] = Value::number(d);
    return Value::object(o);
}

Object* self(Machine& vm, Value v, Class* cls) {
    if (!v.isObject() || !vm.isInstance(v, cls)) vm.throwError("TypeError", "method called on " + vm.describe(v));
    return v.o;
}

// Used as each constructor: position `i` of the arguments sets slot `i`, an absent or undefined
// one takes that slot's default, and extra arguments are ignored. For Matrix, `new Matrix(2)`
// gives a=2 and keeps b=0, c=0, d=1, tx=0, ty=0.
void initFields(Machine& vm, Value s, std::span<const Value> args, std::initializer_list<double> defaults) {
    if (!s.isObject()) return;
    std::size_t i = 0;
    for (const double d : defaults) {
        if (i < s.o->slots.size()) s.o->slots[i] = Value::number(numArg(vm, args, i, d));
        ++i;
    }
}

// Formats through the VM so that toString output matches how scripts print numbers.
std::string num(Machine& vm, double d) { return vm.toString(Value::number(d)); }

// ---------------------------------------------------------------- Point

PointValue P(Machine& vm, Value v) { return toPoint(vm, v); }

Value pointInit(Machine& vm, Value s, std::span<const Value> args) {
    initFields(vm, s, args, {0, 0});
    return Value();
}
// hypot avoids overflow in the squares; (3, 4) gives 5.
Value pointLength(Machine& vm, Value s, std::span<const Value>) {
    const auto p = P(vm, s);
    return Value::number(std::hypot(p.x, p.y));
}
Value pointAdd(Machine& vm, Value s, std::span<const Value> args) {
    const auto a = P(vm, s), b = P(vm, arg(args, 0));
    return fromPoint(vm, {a.x + b.x, a.y + b.y});
}
Value pointSubtract(Machine& vm, Value s, std::span<const Value> args) {
    const auto a = P(vm, s), b = P(vm, arg(args, 0));
    return fromPoint(vm, {a.x - b.x, a.y - b.y});
}
Value pointClone(Machine& vm, Value s, std::span<const Value>) { return fromPoint(vm, P(vm, s)); }
Value pointEquals(Machine& vm, Value s, std::span<const Value> args) {
    const auto a = P(vm, s);
    const Value o = arg(args, 0);
    // A null or undefined argument is answered before it is read, so it gives false instead of the
    // TypeError that field would throw.
    if (o.isNullish()) return Value::boolean(false);
    const auto b = P(vm, o);
    return Value::boolean(a.x == b.x && a.y == b.y);
}
// Scales the point to the requested length: (3, 4) with argument 10 has length 5, so k = 2 and the
// point becomes (6, 8). A zero-length point has no direction and is left unchanged.
Value pointNormalize(Machine& vm, Value s, std::span<const Value> args) {
    const auto p = P(vm, s);
    const double length = std::hypot(p.x, p.y);
    if (length > 0) {
        const double k = vm.toNumber(arg(args, 0)) / length;
        setField(s, 0, p.x * k);
        setField(s, 1, p.y * k);
    }
    return Value();
}
Value pointOffset(Machine& vm, Value s, std::span<const Value> args) {
    // Reads the current x and y through the conversion first, then writes the sums back into the
    // receiver's own slots.
    const auto p = P(vm, s);
    setField(s, 0, p.x + vm.toNumber(arg(args, 0)));
    setField(s, 1, p.y + vm.toNumber(arg(args, 1)));
    return Value();
}
Value pointSetTo(Machine& vm, Value s, std::span<const Value> args) {
    setField(s, 0, vm.toNumber(arg(args, 0)));
    setField(s, 1, vm.toNumber(arg(args, 1)));
    return Value();
}
Value pointCopyFrom(Machine& vm, Value s, std::span<const Value> args) {
    const auto p = P(vm, arg(args, 0));
    setField(s, 0, p.x);
    setField(s, 1, p.y);
    return Value();
}
Value pointToString(Machine& vm, Value s, std::span<const Value>) {
    const auto p = P(vm, s);
    return vm.str("(x=" + num(vm, p.x) + ", y=" + num(vm, p.y) + ")");
}
Value pointDistance(Machine& vm, Value, std::span<const Value> args) {
    const auto a = P(vm, arg(args, 0)), b = P(vm, arg(args, 1));
    return Value::number(std::hypot(a.x - b.x, a.y - b.y));
}
// interpolate(a, b, f): f = 1 gives a, 0 gives b.
Value pointInterpolate(Machine& vm, Value, std::span<const Value> args) {
    // For a = (10, 0), b = (0, 0) and f = 0.25, the result is 0 + (10 − 0) × 0.25 = 2.5, giving
    // (2.5, 0).
    const auto a = P(vm, arg(args, 0)), b = P(vm, arg(args, 1));
    const double f = vm.toNumber(arg(args, 2));
    return fromPoint(vm, {b.x + (a.x - b.x) * f, b.y + (a.y - b.y) * f});
}
Value pointPolar(Machine& vm, Value, std::span<const Value> args) {
    // The angle is in radians, as cos and sin take it: polar(2, π/2) gives roughly (0, 2).
    const double length = vm.toNumber(arg(args, 0)), angle = vm.toNumber(arg(args, 1));
    return fromPoint(vm, {length * std::cos(angle), length * std::sin(angle)});
}

// ---------------------------------------------------------------- Rectangle

RectValue R(Machine& vm, Value v) { return toRect(vm, v); }
// Writes all four fields, so the setters below compute a whole RectValue and store it in one step.
void setRect(Value s, const RectValue& r) {
    setField(s, 0, r.x);
    setField(s, 1, r.y);
    setField(s, 2, r.width);
    setField(s, 3, r.height);
}
// Written with negations so that NaN sizes count as empty as well as zero or negative ones; a
// width of 0, −5 or NaN all make the rectangle empty.
bool empty(const RectValue& r) { return !(r.width > 0) || !(r.height > 0); }

Value rectInit(Machine& vm, Value s, std::span<const Value> args) {
    initFields(vm, s, args, {0, 0, 0, 0});
    return Value();
}
template <int Side>
Value rectSide(Machine& vm, Value s, std::span<const Value>) {
    const auto r = R(vm, s);
    // Side 0 to 3 are left, top, right and bottom, matching the accessor table in installGeom.
    return Value::number(Side == 0 ? r.x : Side == 1 ? r.y : Side == 2 ? r.x + r.width : r.y + r.height);
}
// Moving an edge keeps the opposite one where it is.
template <int Side>
Value rectSetSide(Machine& vm, Value s, std::span<const Value> args) {
    // With x = 10 and width 20 (right edge 30), setting left to 15 gives width 20 + 10 − 15 = 15
    // and x = 15, so the right edge stays at 30.
    auto r = R(vm, s);
    const double v = vm.toNumber(arg(args, 0));
    if (Side == 0) {
        r.width += r.x - v;
        r.x = v;
    } else if (Side == 1) {
        r.height += r.y - v;
        r.y = v;
    } else if (Side == 2) {
        r.width = v - r.x;
    } else {
        r.height = v - r.y;
    }
    setRect(s, r);
    return Value();
}
Value rectTopLeft(Machine& vm, Value s, std::span<const Value>) {
    const auto r = R(vm, s);
    return fromPoint(vm, {r.x, r.y});
}
Value rectSetTopLeft(Machine& vm, Value s, std::span<const Value> args) {
    auto r = R(vm, s);
    const auto p = P(vm, arg(args, 0));
    // Both axes follow the same rule as rectSetSide: the width and height absorb the move, so the
    // bottom-right corner does not change.
    r.width += r.x - p.x;
    r.height += r.y - p.y;
    r.x = p.x;
    r.y = p.y;
    setRect(s, r);
    return Value();
}
Value rectBottomRight(Machine& vm, Value s, std::span<const Value>) {
    const auto r = R(vm, s);
    return fromPoint(vm, {r.x + r.width, r.y + r.height});
}
Value rectSetBottomRight(Machine& vm, Value s, std::span<const Value> args) {
    auto r = R(vm, s);
    const auto p = P(vm, arg(args, 0));
    // Only the size changes, so the top-left corner stays in place.
    r.width = p.x - r.x;
    r.height = p.y - r.y;
    setRect(s, r);
    return Value();
}
Value rectSize(Machine& vm, Value s, std::span<const Value>) {
    const auto r = R(vm, s);
    return fromPoint(vm, {r.width, r.height});
}
Value rectSetSize(Machine& vm, Value s, std::span<const Value> args) {
    auto r = R(vm, s);
    const auto p = P(vm, arg(args, 0));
    r.width = p.x;
    r.height = p.y;
    setRect(s, r);
    return Value();
}
Value rectClone(Machine& vm, Value s, std::span<const Value>) { return fromRect(vm, R(vm, s)); }
// The test is half-open: the left and top edges are inside and the right and bottom edges are not.
// For (0, 0, 10, 10), the point (0, 0) is inside and (10, 5) is outside.
bool inside(const RectValue& r, double x, double y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }
Value rectContains(Machine& vm, Value s, std::span<const Value> args) {
    return Value::boolean(inside(R(vm, s), vm.toNumber(arg(args, 0)), vm.toNumber(arg(args, 1))));
}
Value rectContainsPoint(Machine& vm, Value s, std::span<const Value> args) {
    const auto p = P(vm, arg(args, 0));
    return Value::boolean(inside(R(vm, s), p.x, p.y));
}
Value rectContainsRect(Machine& vm, Value s, std::span<const Value> args) {
    const auto a = R(vm, s), b = R(vm, arg(args, 0));
    // An empty inner rectangle is never contained, wherever it lies; for a non-empty one, shared
    // edges count as contained.
    if (empty(b)) return Value::boolean(false);
    return Value::boolean(b.x >= a.x && b.y >= a.y && b.x + b.width <= a.x + a.width && b.y + b.height <= a.y + a.height);
}
Value rectEquals(Machine& vm, Value s, std::span<const Value> args) {
    // The argument is checked before either rectangle is read, so a null argument gives false and
    // does not throw.
    if (arg(args, 0).isNullish()) return Value::boolean(false);
    const auto a = R(vm, s), b = R(vm, arg(args, 0));
    return Value::boolean(a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height);
}
Value rectInflate(Machine& vm, Value s, std::span<const Value> args) {
    auto r = R(vm, s);
    const double dx = vm.toNumber(arg(args, 0)), dy = vm.toNumber(arg(args, 1));
    // Each side moves outward by dx or dy, so the size grows by twice each amount: (10, 10, 20,
    // 20) inflated by (5, 5) becomes (5, 5, 30, 30).
    setRect(s, {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy});
    return Value();
}
Value rectInflatePoint(Machine& vm, Value s, std::span<const Value> args) {
    const auto p = P(vm, arg(args, 0));
    // The point's coordinates are repacked as two number arguments so that rectInflate does the
    // work.
    const Value xy[] = {Value::number(p.x), Value::number(p.y)};
    return rectInflate(vm, s, xy);
}
RectValue intersect(const RectValue& a, const RectValue& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only touch or do not overlap give the all-zero rectangle. For example, (0,
    // 0, 10, 10) and (10, 0, 5, 5) have x1 = x0 = 10.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}
Value rectIntersection(Machine& vm, Value s, std::span<const Value> args) { return fromRect(vm, intersect(R(vm, s), R(vm, arg(args, 0)))); }
// True only when the overlap has positive width and height, because intersect returns a zero
// rectangle otherwise.
Value rectIntersects(Machine& vm, Value s, std::span<const Value> args) { return Value::boolean(!empty(intersect(R(vm, s), R(vm, arg(args, 0))))); }
Value rectIsEmpty(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(empty(R(vm, s))); }
Value rectOffset(Machine& vm, Value s, std::span<const Value> args) {
    auto r = R(vm, s);
    r.x += vm.toNumber(arg(args, 0));
    r.y += vm.toNumber(arg(args, 1));
    setRect(s, r);
    return Value();
}
Value rectOffsetPoint(Machine& vm, Value s, std::span<const Value> args) {
    const auto p = P(vm, arg(args, 0));
    const Value xy[] = {Value::number(p.x), Value::number(p.y)};
    return rectOffset(vm, s, xy);
}
Value rectSetEmpty(Machine&, Value s, std::span<const Value>) {
    setRect(s, {});
    return Value();
}
Value rectUnion(Machine& vm, Value s, std::span<const Value> args) {
    const auto a = R(vm, s), b = R(vm, arg(args, 0));
    // An empty side adds nothing, wherever it lies, so the union is a fresh copy of the other
    // rectangle.
    if (empty(a)) return fromRect(vm, b);
    if (empty(b)) return fromRect(vm, a);
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return fromRect(vm, {x0, y0, x1 - x0, y1 - y0});
}
Value rectSetTo(Machine& vm, Value s, std::span<const Value> args) {
    // Missing arguments are converted from undefined as they are; they do not default to 0 the way
    // the constructor's do.
    setRect(s, {vm.toNumber(arg(args, 0)), vm.toNumber(arg(args, 1)), vm.toNumber(arg(args, 2)), vm.toNumber(arg(args, 3))});
    return Value();
}
Value rectCopyFrom(Machine& vm, Value s, std::span<const Value> args) {
    setRect(s, R(vm, arg(args, 0)));
    return Value();
}
Value rectToString(Machine& vm, Value s, std::span<const Value>) {
    const auto r = R(vm, s);
    return vm.str("(x=" + num(vm, r.x) + ", y=" + num(vm, r.y) + ", w=" + num(vm, r.width) + ", h=" + num(vm, r.height) + ")");
}

// ---------------------------------------------------------------- Matrix

// In pixels, as scripts see it.
swf::Matrix pixels(Machine& vm, Value v) {
    // toMatrix returns translation in twips, so dividing by 20 brings tx and ty back to the pixel
    // values the script wrote.
    auto m = toMatrix(vm, v);
    m.tx /= 20;
    m.ty /= 20;
    return m;
}
// Takes pixel values and writes them unchanged, because the script-facing slots hold pixels. Only
// toMatrix and fromMatrix convert to and from twips.
void setMatrix(Value s, const swf::Matrix& m) {
    const double v[] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    for (std::size_t i = 0; i < 6; ++i) setField(s, i, v[i]);
}

Value matrixInit(Machine& vm, Value s, std::span<const Value> args) {
    initFields(vm, s, args, {1, 0, 0, 1, 0, 0});
    return Value();
}
Value matrixClone(Machine& vm, Value s, std::span<const Value>) {
    // Reads through the conversion instead of copying slots, so the clone has numbers even if the
    // receiver's slots held other values.
    const auto m = pixels(vm, s);
    return make(vm, display::world(vm).classes.matrix, {m.a, m.b, m.c, m.d, m.tx, m.ty});
}
// concat(m): this matrix followed by m.
Value matrixConcat(Machine& vm, Value s, std::span<const Value> args) {
    setMatrix(s, pixels(vm, arg(args, 0)) * pixels(vm, s));
    return Value();
}
Value matrixIdentity(Machine&, Value s, std::span<const Value>) {
    setMatrix(s, {});
    return Value();
}
Value matrixInvert(Machine& vm, Value s, std::span<const Value>) {
    const auto m = pixels(vm, s);
    const double det = m.a * m.d - m.b * m.c;
    // A singular matrix has no inverse, so the linear part becomes zero and only the translation
    // is negated.
    if (det == 0) {
        setMatrix(s, {0, 0, 0, 0, -m.tx, -m.ty});
        return Value();
    }
    // This is the 2×2 inverse; the new translation maps the old one back to the origin. For a
    // uniform scale of 2 with tx = 10, det = 4, a = 0.5 and the new tx = −(0.5 × 10) = −5.
    const double a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
    setMatrix(s, {a, b, c, d, -(a * m.tx + c * m.ty), -(b * m.tx + d * m.ty)});
    return Value();
}
Value matrixRotate(Machine& vm, Value s, std::span<const Value> args) {
    const double t = vm.toNumber(arg(args, 0));
    // The rotation, in radians, is the left operand in the same order concat uses, so it is
    // applied after the current transform.
    setMatrix(s, swf::Matrix{std::cos(t), std::sin(t), -std::sin(t), std::cos(t), 0, 0} * pixels(vm, s));
    return Value();
}
Value matrixScale(Machine& vm, Value s, std::span<const Value> args) {
    // Multiplied in concat's order, so the scale is applied after the current transform.
    setMatrix(s, swf::Matrix{vm.toNumber(arg(args, 0)), 0, 0, vm.toNumber(arg(args, 1)), 0, 0} * pixels(vm, s));
    return Value();
}
Value matrixTranslate(Machine& vm, Value s, std::span<const Value> args) {
    auto m = pixels(vm, s);
    // Adds to the pixel translation directly, which matches applying the translation after the
    // current transform.
    m.tx += vm.toNumber(arg(args, 0));
    m.ty += vm.toNumber(arg(args, 1));
    setMatrix(s, m);
    return Value();
}
// Combines scale, rotation and translation into one matrix. The translation is placed as given and
// is not scaled or rotated.
swf::Matrix box(double sx, double sy, double rotation, double tx, double ty) {
    const double cs = std::cos(rotation), sn = std::sin(rotation);
    return {sx * cs, sy * sn, -sx * sn, sy * cs, tx, ty};
}
Value matrixCreateBox(Machine& vm, Value s, std::span<const Value> args) {
    // Only the scales are required; an absent or undefined rotation, tx or ty counts as 0.
    setMatrix(s, box(vm.toNumber(arg(args, 0)), vm.toNumber(arg(args, 1)), numArg(vm, args, 2, 0), numArg(vm, args, 3, 0),
                     numArg(vm, args, 4, 0)));
    return Value();
}
// The box a gradient's square (-819.2 .. 819.2) is mapped onto.
Value matrixCreateGradientBox(Machine& vm, Value s, std::span<const Value> args) {
    const double w = vm.toNumber(arg(args, 0)), h = vm.toNumber(arg(args, 1));
    const double tx = numArg(vm, args, 3, 0), ty = numArg(vm, args, 4, 0);
    // 1638.4 is the side of that square, so a width of 100 gives a scale of about 0.061. The
    // translation is offset by half the size to centre the square in the box: tx = 0 and w = 100
    // put its centre at x = 50.
    setMatrix(s, box(w / 1638.4, h / 1638.4, numArg(vm, args, 2, 0), tx + w / 2, ty + h / 2));
    return Value();
}
Value matrixTransformPoint(Machine& vm, Value s, std::span<const Value> args) {
    const auto m = pixels(vm, s);
    const auto p = P(vm, arg(args, 0));
    // x' = a·x + c·y + tx: with the identity and tx = 5, the point (1, 2) maps to (6, 2).
    return fromPoint(vm, {m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty});
}
Value matrixDeltaTransformPoint(Machine& vm, Value s, std::span<const Value> args) {
    const auto m = pixels(vm, s);
    const auto p = P(vm, arg(args, 0));
    // Leaves out tx and ty, so directions and offsets are turned and scaled but not moved.
    return fromPoint(vm, {m.a * p.x + m.c * p.y, m.b * p.x + m.d * p.y});
}
Value matrixSetTo(Machine& vm, Value s, std::span<const Value> args) {
    setMatrix(s, {vm.toNumber(arg(args, 0)), vm.toNumber(arg(args, 1)), vm.toNumber(arg(args, 2)), vm.toNumber(arg(args, 3)),
                  vm.toNumber(arg(args, 4)), vm.toNumber(arg(args, 5))});
    return Value();
}
Value matrixCopyFrom(Machine& vm, Value s, std::span<const Value> args) {
    // Reads through toMatrix, so any object with a, b, c, d, tx and ty properties can be the
    // source, not only Matrix instances.
    setMatrix(s, pixels(vm, arg(args, 0)));
    return Value();
}
Value matrixToString(Machine& vm, Value s, std::span<const Value>) {
    const auto m = pixels(vm, s);
    return vm.str("(a=" + num(vm, m.a) + ", b=" + num(vm, m.b) + ", c=" + num(vm, m.c) + ", d=" + num(vm, m.d) +
                  ", tx=" + num(vm, m.tx) + ", ty=" + num(vm, m.ty) + ")");
}

// ---------------------------------------------------------------- ColorTransform

Value colorInit(Machine& vm, Value s, std::span<const Value> args) {
    // The defaults leave colours unchanged: every multiplier is 1 and every offset is 0.
    initFields(vm, s, args, {1, 1, 1, 1, 0, 0, 0, 0});
    return Value();
}
void setColor(Value s, const swf::ColorTransform& c) {
    // The order must match kColorFields, since setField writes by index.
    const double v[] = {c.rMul, c.gMul, c.bMul, c.aMul, c.rAdd, c.gAdd, c.bAdd, c.aAdd};
    for (std::size_t i = 0; i < 8; ++i) setField(s, i, v[i]);
}
Value colorGet(Machine& vm, Value s, std::span<const Value>) {
    const auto c = toColorTransform(vm, s);
    const auto channel = [](double v) { return static_cast<std::uint32_t>(numberToUint32(v)) & 0xff; };
    // Packs the three colour offsets into 0xRRGGBB, keeping the low byte of each. Offsets 255, 128
    // and 0 give 0xFF8000, which is 16744448.
    return Value::number(static_cast<double>((channel(c.rAdd) << 16) | (channel(c.gAdd) << 8) | channel(c.bAdd)));
}
// Setting the colour makes every pixel that colour, keeping alpha.
Value colorSet(Machine& vm, Value s, std::span<const Value> args) {
    auto c = toColorTransform(vm, s);
    const std::uint32_t rgb = vm.toUint32(arg(args, 0));
    // The colour multipliers go to zero so that only the offsets decide the colour; the alpha
    // multiplier and offset are left as they were. For 0x336699, the offsets become 51, 102 and
    // 153.
    c.rMul = c.gMul = c.bMul = 0;
    c.rAdd = (rgb >> 16) & 0xff;
    c.gAdd = (rgb >> 8) & 0xff;
    c.bAdd = rgb & 0xff;
    setColor(s, c);
    return Value();
}
// concat(second): `second` applied first, then this one.
Value colorConcat(Machine& vm, Value s, std::span<const Value> args) {
    // The receiver is the left operand, per the existing note on operand order, and the product
    // replaces all eight of the receiver's fields.
    setColor(s, toColorTransform(vm, s) * toColorTransform(vm, arg(args, 0)));
    return Value();
}
Value colorToString(Machine& vm, Value s, std::span<const Value>) {
    const auto c = toColorTransform(vm, s);
    return vm.str("(redMultiplier=" + num(vm, c.rMul) + ", greenMultiplier=" + num(vm, c.gMul) + ", blueMultiplier=" +
                  num(vm, c.bMul) + ", alphaMultiplier=" + num(vm, c.aMul) + ", redOffset=" + num(vm, c.rAdd) +
                  ", greenOffset=" + num(vm, c.gAdd) + ", blueOffset=" + num(vm, c.bAdd) + ", alphaOffset=" + num(vm, c.aAdd) + ")");
}

// Sealed classes with one numeric slot per field, in list order, with the given default. This
// ordering is the slot layout that field, setField and make index into. Defaults must not
// outnumber the fields.
template <std::size_t N>
Class* defineValueClass(Machine& vm, const char* name, NativeFn init, const char* const (&fields)[N], std::initializer_list<double> defaults) {
    Class* c = vm.defineClass(name, vm.objectClass(), init);
    c->sealed = true;
    std::size_t i = 0;
    for (const double d : defaults) vm.defineSlot(c->instanceTraits, fields[i++], Value::number(d));
    return c;
}

}  // namespace

// Each field call checks the class again, so a non-Point object is read through its x and y
// properties.
PointValue toPoint(Machine& vm, Value v) { return {field(vm, v, 0, kPointFields, 0), field(vm, v, 0, kPointFields, 1)}; }

Value fromPoint(Machine& vm, PointValue p) { return make(vm, display::world(vm).classes.point, {p.x, p.y}); }

RectValue toRect(Machine& vm, Value v) {
    return {field(vm, v, 1, kRectFields, 0), field(vm, v, 1, kRectFields, 1), field(vm, v, 1, kRectFields, 2),
            field(vm, v, 1, kRectFields, 3)};
}

Value fromRect(Machine& vm, RectValue r) { return make(vm, display::world(vm).classes.rectangle, {r.x, r.y, r.width, r.height}); }

// A script tx of 1.5 pixels becomes 30 twips; the four linear entries pass through unchanged.
swf::Matrix toMatrix(Machine& vm, Value v) {
    double f[6];
    for (std::size_t i = 0; i < 6; ++i) f[i] = field(vm, v, 2, kMatrixFields, i);
    return {f[0], f[1], f[2], f[3], f[4] * 20, f[5] * 20};
}

Value fromMatrix(Machine& vm, const swf::Matrix& m) {
    // Divides by 20 to give the script pixels again: 30 twips becomes tx 1.5.
    return make(vm, display::world(vm).classes.matrix, {m.a, m.b, m.c, m.d, m.tx / 20, m.ty / 20});
}

swf::ColorTransform toColorTransform(Machine& vm, Value v) {
    double f[8];
    for (std::size_t i = 0; i < 8; ++i) f[i] = field(vm, v, 3, kColorFields, i);
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

Value fromColorTransform(Machine& vm, const swf::ColorTransform& c) {
    return make(vm, display::world(vm).classes.colorTransform, {c.rMul, c.gMul, c.bMul, c.aMul, c.rAdd, c.gAdd, c.bAdd, c.aAdd});
}

void installGeom(Machine& vm) {
    // The class pointers are stored in the display world, where make's callers and classFor find
    // them. Nothing in this file works until installGeom has run.
    auto& classes = display::world(vm).classes;
    Class* point = defineValueClass(vm, "flash.geom.Point", pointInit, kPointFields, {0, 0});
    classes.point = point;
    auto& pt = point->instanceTraits;
    vm.defineGetter(pt, "length", pointLength);
    const std::pair<const char*, NativeFn> pointMethods[] = {
        {"add", pointAdd}, {"subtract", pointSubtract}, {"clone", pointClone}, {"equals", pointEquals},
        {"normalize", pointNormalize}, {"offset", pointOffset}, {"setTo", pointSetTo}, {"copyFrom", pointCopyFrom},
        {"toString", pointToString}};
    for (const auto& [name, fn] : pointMethods) vm.defineMethod(pt, name, fn);
    // distance, interpolate and polar are registered on the class, not on instances, and ignore
    // their receiver.
    vm.defineMethod(point->classTraits, "distance", pointDistance);
    vm.defineMethod(point->classTraits, "interpolate", pointInterpolate);
    vm.defineMethod(point->classTraits, "polar", pointPolar);

    Class* rect = defineValueClass(vm, "flash.geom.Rectangle", rectInit, kRectFields, {0, 0, 0, 0});
    classes.rectangle = rect;
    auto& rt = rect->instanceTraits;
    const std::tuple<const char*, NativeFn, NativeFn> accessors[] = {
        {"left", rectSide<0>, rectSetSide<0>}, {"top", rectSide<1>, rectSetSide<1>},
        {"right", rectSide<2>, rectSetSide<2>}, {"bottom", rectSide<3>, rectSetSide<3>},
        {"topLeft", rectTopLeft, rectSetTopLeft}, {"bottomRight", rectBottomRight, rectSetBottomRight},
        {"size", rectSize, rectSetSize}};
    // Each accessor name gets both a getter and a setter, so scripts can read and assign left,
    // top, right, bottom, topLeft, bottomRight and size.
    for (const auto& [name, get, set] : accessors) {
        vm.defineGetter(rt, name, get);
        vm.defineSetter(rt, name, set);
    }
    const std::pair<const char*, NativeFn> rectMethods[] = {
        {"clone", rectClone}, {"contains", rectContains}, {"containsPoint", rectContainsPoint},
        {"containsRect", rectContainsRect}, {"equals", rectEquals}, {"inflate", rectInflate},
        {"inflatePoint", rectInflatePoint}, {"intersection", rectIntersection}, {"intersects", rectIntersects},
        {"isEmpty", rectIsEmpty}, {"offset", rectOffset}, {"offsetPoint", rectOffsetPoint}, {"setEmpty", rectSetEmpty},
        {"union", rectUnion}, {"setTo", rectSetTo}, {"copyFrom", rectCopyFrom}, {"toString", rectToString}};
    for (const auto& [name, fn] : rectMethods) vm.defineMethod(rt, name, fn);

    Class* matrix = defineValueClass(vm, "flash.geom.Matrix", matrixInit, kMatrixFields, {1, 0, 0, 1, 0, 0});
    classes.matrix = matrix;
    const std::pair<const char*, NativeFn> matrixMethods[] = {
        {"clone", matrixClone}, {"concat", matrixConcat}, {"identity", matrixIdentity}, {"invert", matrixInvert},
        {"rotate", matrixRotate}, {"scale", matrixScale}, {"translate", matrixTranslate}, {"createBox", matrixCreateBox},
        {"createGradientBox", matrixCreateGradientBox}, {"transformPoint", matrixTransformPoint},
        {"deltaTransformPoint", matrixDeltaTransformPoint}, {"setTo", matrixSetTo}, {"copyFrom", matrixCopyFrom},
        {"toString", matrixToString}};
    for (const auto& [name, fn] : matrixMethods) vm.defineMethod(matrix->instanceTraits, name, fn);

    Class* color = defineValueClass(vm, "flash.geom.ColorTransform", colorInit, kColorFields, {1, 1, 1, 1, 0, 0, 0, 0});
    classes.colorTransform = color;
    // color is an accessor over the three colour offsets and has no slot of its own.
    vm.defineGetter(color->instanceTraits, "color", colorGet);
    vm.defineSetter(color->instanceTraits, "color", colorSet);
    vm.defineMethod(color->instanceTraits, "concat", colorConcat);
    vm.defineMethod(color->instanceTraits, "toString", colorToString);
}

}  // namespace lumigrab::player::avm2::geom
