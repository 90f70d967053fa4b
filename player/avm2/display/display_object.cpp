// flash.display.DisplayObject and InteractiveObject, flash.geom.Transform: the properties of
// a display object, read from and written to its node. Scripts see pixels and degrees; the
// node keeps twips and a matrix.
#include "display_classes.h"

#include "player/avm2/geom/geom.h"
#include "player/display_bounds.h"

#include <cmath>
#include <numbers>
#include <string>

namespace lumigrab::player::avm2::display {
namespace {

// A missing argument reads as the default (undefined) Value, so a setter called with no argument
// converts undefined instead of indexing past the span.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

DisplayNode& node(Machine& vm, Value self) { return requireNode(vm, self); }

// A null node, such as the parent of an object with no parent, maps to the script null; otherwise
// the node's script object is returned.
Value scriptOf(const DisplayNode* n) { return n == nullptr ? Value::null() : Value::object(n->script); }

// Every matrix, alpha and colour setter calls this after writing, including setters whose value
// was not finite and left the matrix as it was; setRotation returns before it in that case.
void changed(DisplayNode& n) { n.transformedByScript = true; }

// Each scale is the length of one matrix column, so it ignores rotation: a=3, b=4 gives scaleX 5.
double scaleX(const swf::Matrix& m) { return std::hypot(m.a, m.b); }
double scaleY(const swf::Matrix& m) { return std::hypot(m.c, m.d); }
// Rotation is the angle of the x column. skewXOf is the angle of the y column measured from
// vertical, so for an unskewed matrix both return the same angle.
double rotationOf(const swf::Matrix& m) { return std::atan2(m.b, m.a); }
double skewXOf(const swf::Matrix& m) { return std::atan2(-m.c, m.d); }

// Degrees in -180 .. 180, as players give rotation back.
double normalDegrees(double d) {
    // fmod keeps the sign of d, so 540 gives 180 and -450 gives -90. The two corrections then fold
    // into range: 270 becomes -90 and -270 becomes 90.
    d = std::fmod(d, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

// Translation is kept in twips, 20 to a pixel: tx 2010 reads back as 100.5.
Value getX(Machine& vm, Value s, std::span<const Value>) { return Value::number(node(vm, s).matrix.tx / 20); }
Value getY(Machine& vm, Value s, std::span<const Value>) { return Value::number(node(vm, s).matrix.ty / 20); }
Value setX(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    // Pixels are rounded to whole twips, so 10.33 becomes 206.6 twips, stored as 207, and reads
    // back as 10.35. NaN and infinities leave tx unchanged.
    if (std::isfinite(v)) n.matrix.tx = std::round(v * 20);
    changed(n);
    return Value();
}
Value setY(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    if (std::isfinite(v)) n.matrix.ty = std::round(v * 20);
    changed(n);
    return Value();
}
Value getScaleX(Machine& vm, Value s, std::span<const Value>) { return Value::number(scaleX(node(vm, s).matrix)); }
// A negative determinant means the matrix mirrors. The mirror is reported on scaleY, so scaleX
// stays a positive length: a=1, d=-2 reads scaleY -2.
Value getScaleY(Machine& vm, Value s, std::span<const Value>) {
    const auto& m = node(vm, s).matrix;
    return Value::number(m.a * m.d - m.b * m.c < 0 ? -scaleY(m) : scaleY(m));
}

// Rescales the x column to length v, keeping its direction: a=3, b=4 with v=10 multiplies both by
// 2, giving 6 and 8. A zero-length column has no direction, so it restarts along the x axis.
void setScaleXOf(swf::Matrix& m, double v) {
    const double old = scaleX(m);
    if (old == 0) {
        m.a = v;
        m.b = 0;
    } else {
        m.a *= v / old;
        m.b *= v / old;
    }
}
void setScaleYOf(swf::Matrix& m, double v) {
    // old carries the same sign that getScaleY reports, so writing back the value just read leaves
    // c and d as they were. Changing the sign flips the column: old -2 with v 2 multiplies c and d
    // by -1.
    const double old = m.a * m.d - m.b * m.c < 0 ? -scaleY(m) : scaleY(m);
    if (old == 0) {
        m.c = 0;
        m.d = v;
    } else {
        m.c *= v / old;
        m.d *= v / old;
    }
}
Value setScaleX(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    if (std::isfinite(v)) setScaleXOf(n.matrix, v);
    changed(n);
    return Value();
}
Value setScaleY(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    if (std::isfinite(v)) setScaleYOf(n.matrix, v);
    changed(n);
    return Value();
}
Value getRotation(Machine& vm, Value s, std::span<const Value>) {
    // atan2 yields radians in -pi..pi. Converting them to degrees and normalizing gives the
    // -180..180 range.
    return Value::number(normalDegrees(rotationOf(node(vm, s).matrix) * 180 / std::numbers::pi));
}
// Turns both axes by the change, so that skew and scale stay.
Value setRotation(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    if (!std::isfinite(v)) return Value();
    auto& m = n.matrix;
    // Both scales are unsigned lengths. A mirror is held in the y column's angle instead: skewX is
    // pi for a plain vertical flip. That angle is shifted along with rotation below, so the flip
    // survives.
    const double sx = scaleX(m), sy = scaleY(m);
    // The requested degrees are normalized first, so 450 stores the same matrix as 90.
    const double rotation = normalDegrees(v) * std::numbers::pi / 180;
    // skewX moves by the same amount as rotation, which keeps the angle between the axes. For
    // example, turning an unskewed matrix from 0 to 90 degrees gives a=0, b=sx, c=-sy, d=0.
    const double skewX = skewXOf(m) + rotation - rotationOf(m);
    m.a = sx * std::cos(rotation);
    m.b = sx * std::sin(rotation);
    m.c = -sy * std::sin(skewX);
    m.d = sy * std::cos(skewX);
    changed(n);
    return Value();
}
// Alpha is the colour transform's alpha multiplier, stored and returned without clamping.
Value getAlpha(Machine& vm, Value s, std::span<const Value>) { return Value::number(node(vm, s).colorTransform.aMul); }
Value setAlpha(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    // NaN becomes 0. Any other number, including values outside 0..1, is stored as given.
    n.colorTransform.aMul = std::isnan(v) ? 0 : v;
    changed(n);
    return Value();
}
Value getVisible(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(node(vm, s).visible); }
Value setVisible(Machine& vm, Value s, std::span<const Value> a) {
    // Visibility is not marked as a script transform change.
    node(vm, s).visible = toBoolean(arg(a, 0));
    return Value();
}
Value getName(Machine& vm, Value s, std::span<const Value>) {
    const auto& n = node(vm, s);
    // An unnamed object reads null. The stage is the exception: its empty name reads as an empty
    // string.
    return n.name.empty() && n.depth != kStageDepth ? Value::null() : vm.str(n.name);
}
Value setName(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    // A node with a non-negative depth that already has a name raises IllegalOperationError. An
    // unnamed node, or one with a negative depth, accepts any name. null and undefined clear the
    // name.
    if (n.depth >= 0 && !n.name.empty()) vm.throwError("IllegalOperationError", "the name of an object the timeline placed cannot change");
    n.name = arg(a, 0).isNullish() ? std::string() : vm.toString(arg(a, 0));
    return Value();
}
Value getParent(Machine& vm, Value s, std::span<const Value>) { return scriptOf(node(vm, s).parent); }
Value getStage(Machine& vm, Value s, std::span<const Value>) {
    auto& w = world(vm);
    // The stage object is returned only when onStage holds for this node and the world has a
    // stage; otherwise null.
    return onStage(node(vm, s)) && w.stage != nullptr ? Value::object(w.stage->script) : Value::null();
}
Value getRoot(Machine& vm, Value s, std::span<const Value>) {
    auto& w = world(vm);
    const auto& n = node(vm, s);
    // The stage answers root with itself. Every other object gets the world's root only when
    // onStage holds for it.
    if (n.depth == kStageDepth) return Value::object(n.script);
    return onStage(n) && w.root != nullptr ? Value::object(w.root->script) : Value::null();
}

// Listed in BlendMode order starting at value 1, so entry i names mode i + 1.
constexpr const char* kBlendNames[] = {"normal", "layer", "multiply", "screen", "lighten", "darken", "difference",
                                       "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight"};
Value getBlend(Machine& vm, Value s, std::span<const Value>) {
    // Mode 0 gives i = -1, and values past the table fall outside 0..13; both read as "normal".
    const int i = static_cast<int>(node(vm, s).blendMode) - 1;
    return vm.str(i >= 0 && i < 14 ? kBlendNames[i] : "normal");
}
Value setBlend(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    const std::string name = vm.toString(arg(a, 0));
    // Names match case-sensitively. An unknown name leaves the mode unchanged without an error.
    for (int i = 0; i < 14; ++i) {
        if (name == kBlendNames[i]) n.blendMode = static_cast<swf::BlendMode>(i + 1);
    }
    return Value();
}
Value getMask(Machine& vm, Value s, std::span<const Value>) {
    return scriptOf(static_cast<const DisplayNode*>(node(vm, s).mask));
}
// An object masks one other object at most: taking it as a mask takes it from the last one.
Value setMask(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    // The argument is resolved before anything is detached.
    DisplayNode* m = arg(a, 0).isNullish() ? nullptr : &node(vm, arg(a, 0));
    // The previous mask is released first: it stops counting as a mask and stops pointing back at
    // this object.
    if (auto* old = static_cast<DisplayNode*>(const_cast<DisplayObject*>(n.mask))) {
        old->isMask = false;
        old->masking = nullptr;
    }
    n.mask = nullptr;
    if (m != nullptr) {
        // If the new mask was already masking another object, that object loses it. Each mask
        // therefore points at one masked object, and that object points back.
        if (m->masking != nullptr) m->masking->mask = nullptr;
        m->masking = &n;
        m->isMask = true;
        n.mask = m;
        // A script's mask takes over from the timeline's: neither masks by depth any more.
        m->clipDepth = 0;
        // Both ends of the pair give up clip depth, so timeline depth masking cannot also apply to
        // them.
        n.clipDepth = 0;
    }
    return Value();
}
Value getScrollRect(Machine& vm, Value s, std::span<const Value>) {
    const auto& n = node(vm, s);
    if (!n.scrollRect) return Value::null();
    const auto& r = *n.scrollRect;
    // The rectangle is stored as twip edges and returned as pixel x, y, width and height: xMin 200
    // and xMax 600 give x 10 and width 20.
    return geom::fromRect(vm, {r.xMin / 20.0, r.yMin / 20.0, (r.xMax - r.xMin) / 20.0, (r.yMax - r.yMin) / 20.0});
}
// Clamped to ±2e9 twips, just inside the int32 range of about ±2.147e9, before the cast. For
// example, 2e8 pixels would be 4e9 twips and is held at 2e9.
std::int32_t twips(double pixels) { return static_cast<std::int32_t>(std::clamp(std::round(pixels * 20), -2e9, 2e9)); }
Value setScrollRect(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    if (arg(a, 0).isNullish()) {
        n.scrollRect.reset();
        return Value();
    }
    const auto r = geom::toRect(vm, arg(a, 0));
    // The Rect is filled as xMin, xMax, yMin, yMax, the same order the getter reads back.
    n.scrollRect = swf::Rect{twips(r.x), twips(r.x + r.width), twips(r.y), twips(r.y + r.height)};
    return Value();
}
Value getCache(Machine& vm, Value s, std::span<const Value>) { return Value::boolean(node(vm, s).cacheAsBitmap); }
Value setCache(Machine& vm, Value s, std::span<const Value> a) {
    node(vm, s).cacheAsBitmap = toBoolean(arg(a, 0));
    return Value();
}
Value getOpaque(Machine& vm, Value s, std::span<const Value>) {
    const auto& bg = node(vm, s).opaqueBackground;
    if (!bg) return Value::null();
    // The colour is packed as 0xRRGGBB; alpha is not included.
    return Value::number(static_cast<double>((bg->r << 16) | (bg->g << 8) | bg->b));
}
Value setOpaque(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    if (arg(a, 0).isNullish()) {
        n.opaqueBackground.reset();
        return Value();
    }
    const std::uint32_t c = vm.toUint32(arg(a, 0));
    // The top byte of the uint32 is dropped and alpha is fixed at 255: 0x80FF0000 stores r=255,
    // g=0, b=0.
    n.opaqueBackground = swf::Rgba{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 255};
    return Value();
}
Value getFilters(Machine& vm, Value s, std::span<const Value>) {
    auto& w = world(vm);
    auto& n = node(vm, s);
    // When the world supplies filter hooks, they handle both reading and writing. The node's
    // filterList is used only without them.
    if (w.filters.get != nullptr) return w.filters.get(vm, n);
    // With no stored array, the result is a new empty array rather than null.
    return Value::object(vm.newArray(n.filterList.isObject() ? n.filterList.o->elements : std::vector<Value>{}));
}
Value setFilters(Machine& vm, Value s, std::span<const Value> a) {
    auto& w = world(vm);
    auto& n = node(vm, s);
    if (w.filters.set != nullptr) {
        w.filters.set(vm, n, arg(a, 0));
        return Value();
    }
    const Value v = arg(a, 0);
    // A non-object value, such as null, clears the list.
    n.filterList = v.isObject() ? Value::object(vm.newArray(v.o->elements)) : Value();
    return Value();
}

// ---------------------------------------------------------------- bounds

std::optional<player::Box> boundsIn(const DisplayNode& n, const swf::Matrix& m, std::size_t& visited) {
    std::optional<player::Box> all;
    // The node's own content comes first, mapped through m. The visited count is passed on so the
    // display-object cap covers the whole subtree walk.
    if (const auto own = player::ownBounds(n, visited)) all = player::transformed(*own, m);
    // The loop stops once visited reaches kMaxDisplayObjects, and the remaining children are left
    // out of the box.
    for (std::size_t i = 0; i < n.childCount() && visited < player::kMaxDisplayObjects; ++i) {
        const DisplayNode& c = *n.child(i);
        std::optional<player::Box> b;
        // A child with a scroll rect adds only a box the size of that rectangle, anchored at the
        // child's origin; its content is not measured.
        if (c.scrollRect) {
            const auto& r = *c.scrollRect;
            // A child's points go through its own matrix first and then m, which is why the
            // product is m * c.matrix.
            b = player::transformed({0, 0, double(r.xMax - r.xMin), double(r.yMax - r.yMin)}, m * c.matrix);
        } else {
            b = boundsIn(c, m * c.matrix, visited);
        }
        if (!b) continue;
        // Children without bounds were skipped above, so the first box found starts the union and
        // later ones only widen it.
        if (!all) {
            all = b;
        } else {
            all->xMin = std::min(all->xMin, b->xMin);
            all->yMin = std::min(all->yMin, b->yMin);
            all->xMax = std::max(all->xMax, b->xMax);
            all->yMax = std::max(all->yMax, b->yMax);
        }
    }
    // Empty when neither the node nor any visited child had bounds.
    return all;
}

swf::Matrix inverse(const swf::Matrix& m) {
    const double det = m.a * m.d - m.b * m.c;
    // A zero determinant, for example a scale of 0, has no inverse. Only the translation is
    // undone, with an identity linear part.
    if (det == 0) return {1, 0, 0, 1, -m.tx, -m.ty};
    const double a = m.d / det, b = -m.b / det, c = -m.c / det, d = m.a / det;
    // The inverse's translation is -(A⁻¹·t). For scale 2 with tx 40, a becomes 0.5 and tx becomes
    // -20.
    return {a, b, c, d, -(a * m.tx + c * m.ty), -(b * m.tx + d * m.ty)};
}

}  // namespace

std::optional<player::Box> boundsOf(const DisplayNode& n, const swf::Matrix& m) {
    // A fresh counter per call means the object cap applies to each query on its own.
    std::size_t visited = 0;
    return boundsIn(n, m, visited);
}

namespace {

Value getBounds(Machine& vm, Value s, std::span<const Value> a) {
    const auto& n = node(vm, s);
    swf::Matrix m;
    // With no target, or with itself as target, m stays default-constructed. Otherwise points go
    // from own space to the stage through the node's concatenated matrix, then into the target's
    // space through that target's inverse.
    if (const DisplayNode* target = nodeOf(vm, arg(a, 0)); target != nullptr && target != &n) {
        m = inverse(concatenatedMatrix(*target)) * concatenatedMatrix(n);
    }
    const auto b = boundsOf(n, m);
    // Empty content yields a default-constructed Rectangle.
    if (!b) return geom::fromRect(vm, {});
    return geom::fromRect(vm, {b->xMin / 20, b->yMin / 20, (b->xMax - b->xMin) / 20, (b->yMax - b->yMin) / 20});
}

double parentWidth(const DisplayNode& n, bool height) {
    // Measured through the node's own matrix, so width includes scale and rotation: a 100 px
    // square turned 45 degrees reports about 141.4.
    const auto b = boundsOf(n, n.matrix);
    if (!b) return 0;
    return (height ? b->yMax - b->yMin : b->xMax - b->xMin) / 20;
}
Value getWidth(Machine& vm, Value s, std::span<const Value>) { return Value::number(parentWidth(node(vm, s), false)); }
Value getHeight(Machine& vm, Value s, std::span<const Value>) { return Value::number(parentWidth(node(vm, s), true)); }
// The scale that gives the content, unrotated, that size.
Value setSize(Machine& vm, Value s, std::span<const Value> a, bool height) {
    auto& n = node(vm, s);
    const double v = vm.toNumber(arg(a, 0));
    // Negative and non-finite sizes are ignored.
    if (!std::isfinite(v) || v < 0) return Value();
    // Content is measured through a default-constructed matrix, so the object's own scale and
    // rotation do not count here.
    const auto b = boundsOf(n, {});
    const double own = b ? (height ? b->yMax - b->yMin : b->xMax - b->xMin) / 20 : 0;
    // Content with no extent cannot be scaled to a size, so nothing changes.
    if (own <= 0) return Value();
    if (height) {
        // The new scale is the target size over the content size: content 50 px wide set to width
        // 200 gives scaleX 4. The column's direction, and so the rotation, is kept.
        setScaleYOf(n.matrix, v / own);
    } else {
        setScaleXOf(n.matrix, v / own);
    }
    changed(n);
    return Value();
}
Value setWidth(Machine& vm, Value s, std::span<const Value> a) { return setSize(vm, s, a, false); }
Value setHeight(Machine& vm, Value s, std::span<const Value> a) { return setSize(vm, s, a, true); }

Value localToGlobal(Machine& vm, Value s, std::span<const Value> a) {
    const auto p = geom::toPoint(vm, arg(a, 0));
    const auto m = concatenatedMatrix(node(vm, s));
    // Pixels become twips, go through the matrix, then are divided back to pixels.
    const double x = p.x * 20, y = p.y * 20;
    return geom::fromPoint(vm, {(m.a * x + m.c * y + m.tx) / 20, (m.b * x + m.d * y + m.ty) / 20});
}
Value globalToLocal(Machine& vm, Value s, std::span<const Value> a) {
    const auto p = geom::toPoint(vm, arg(a, 0));
    // For a singular matrix the inverse falls back to undoing translation only.
    const auto m = inverse(concatenatedMatrix(node(vm, s)));
    const double x = p.x * 20, y = p.y * 20;
    return geom::fromPoint(vm, {(m.a * x + m.c * y + m.tx) / 20, (m.b * x + m.d * y + m.ty) / 20});
}
std::optional<player::Box> stageBounds(const DisplayNode& n) { return boundsOf(n, concatenatedMatrix(n)); }
Value hitTestPoint(Machine& vm, Value s, std::span<const Value> a) {
    const auto b = stageBounds(node(vm, s));
    const double x = vm.toNumber(arg(a, 0)) * 20, y = vm.toNumber(arg(a, 1)) * 20;
    // Tests the point against the axis-aligned stage box, in twips. Edges count as hits, and an
    // object with no bounds never hits.
    return Value::boolean(b && x >= b->xMin && x <= b->xMax && y >= b->yMin && y <= b->yMax);
}
Value hitTestObject(Machine& vm, Value s, std::span<const Value> a) {
    const auto one = stageBounds(node(vm, s));
    const auto other = stageBounds(node(vm, arg(a, 0)));
    // Two boxes hit when they overlap on both axes; touching edges count as a hit.
    return Value::boolean(one && other && one->xMin <= other->xMax && other->xMin <= one->xMax && one->yMin <= other->yMax &&
                          other->yMin <= one->yMax);
}

// ---------------------------------------------------------------- Transform

// A Transform keeps the display object it belongs to as its primitive value.
DisplayNode& owner(Machine& vm, Value t) {
    // The Transform's primitive value is resolved as a display node on every access.
    if (!t.isObject()) vm.throwError("TypeError", "Transform of nothing");
    return node(vm, t.o->primitive);
}
Value transformInit(Machine& vm, Value s, std::span<const Value> a) {
    if (s.isObject()) {
        // The argument is resolved as a display node before it is stored. A non-object receiver
        // stores nothing.
        node(vm, arg(a, 0));
        s.o->primitive = arg(a, 0);
    }
    return Value();
}
Value getTransform(Machine& vm, Value s, std::span<const Value>) {
    node(vm, s);
    // Every read constructs a new Transform bound to this object, so separate reads give separate
    // objects over the same node.
    const Value args[] = {s};
    return vm.construct(Value::object(world(vm).classes.transform->object), args);
}
// Setting transform copies the other one's matrix and colour.
Value setTransform(Machine& vm, Value s, std::span<const Value> a) {
    auto& n = node(vm, s);
    // Only matrix and colour are copied from the other Transform's owner.
    const auto& from = owner(vm, arg(a, 0));
    n.matrix = from.matrix;
    n.colorTransform = from.colorTransform;
    changed(n);
    return Value();
}
Value tMatrix(Machine& vm, Value t, std::span<const Value>) { return geom::fromMatrix(vm, owner(vm, t).matrix); }
Value tSetMatrix(Machine& vm, Value t, std::span<const Value> a) {
    auto& n = owner(vm, t);
    // A null or undefined matrix is ignored. A null colour transform, by contrast, raises
    // TypeError.
    if (arg(a, 0).isNullish()) return Value();
    n.matrix = geom::toMatrix(vm, arg(a, 0));
    changed(n);
    return Value();
}
Value tColor(Machine& vm, Value t, std::span<const Value>) { return geom::fromColorTransform(vm, owner(vm, t).colorTransform); }
Value tSetColor(Machine& vm, Value t, std::span<const Value> a) {
    auto& n = owner(vm, t);
    if (arg(a, 0).isNullish()) vm.throwError("TypeError", "colorTransform cannot be null");
    n.colorTransform = geom::toColorTransform(vm, arg(a, 0));
    changed(n);
    return Value();
}
Value tConcatMatrix(Machine& vm, Value t, std::span<const Value>) { return geom::fromMatrix(vm, concatenatedMatrix(owner(vm, t))); }
Value tConcatColor(Machine& vm, Value t, std::span<const Value>) {
    swf::ColorTransform c;
    // Walks from the node up through each parent, putting each ancestor's transform in front: the
    // result is root · … · parent · own.
    for (const DisplayNode* n = &owner(vm, t); n != nullptr; n = n->parent) c = n->colorTransform * c;
    return geom::fromColorTransform(vm, c);
}
Value tPixelBounds(Machine& vm, Value t, std::span<const Value>) {
    const auto b = stageBounds(owner(vm, t));
    if (!b) return geom::fromRect(vm, {});
    // Bounds are rounded outward to whole pixels: xMin 15 twips (0.75) becomes 0 and xMax 45
    // (2.25) becomes 3, giving width 3.
    return geom::fromRect(vm, {std::floor(b->xMin / 20), std::floor(b->yMin / 20), std::ceil(b->xMax / 20) - std::floor(b->xMin / 20),
                               std::ceil(b->yMax / 20) - std::floor(b->yMin / 20)});
}

// Properties that change nothing drawn here (no mouse, no focus) keep what scripts set.
template <int I>
Value keptGet(Machine& vm, Value s, std::span<const Value>);
template <int I>
Value keptSet(Machine& vm, Value s, std::span<const Value> a);

// One table row: the property's script name, and how its value is produced before any script sets
// it.
struct KeptProperty {
    const char* name;
    // A function rather than a Value, so each read builds its default through the Machine.
    Value (*initial)(Machine&);
};
Value yes(Machine&) { return Value::boolean(true); }
Value no(Machine&) { return Value::boolean(false); }
Value none(Machine&) { return Value::null(); }
Value minusOne(Machine&) { return Value::integer(-1); }
Value zero(Machine&) { return Value::integer(0); }
Value hand(Machine&) { return Value::boolean(true); }

constexpr KeptProperty kKept[] = {
    {"mouseEnabled", yes}, {"doubleClickEnabled", no}, {"tabEnabled", no}, {"tabIndex", minusOne},
    {"focusRect", none}, {"contextMenu", none}, {"mouseChildren", yes}, {"tabChildren", yes},
    {"buttonMode", no}, {"useHandCursor", hand}, {"hitArea", none}, {"soundTransform", none},
    {"scale9Grid", none}, {"accessibilityProperties", none}, {"z", zero}, {"rotationX", zero},
    {"rotationY", zero}, {"rotationZ", zero}, {"scaleZ", yes}, {"needsSoftKeyboard", no},
    {"dropTarget", none}, {"trackAsMenu", no}, {"enabled", yes}, {"cacheAsBitmapMatrix", none},
};

template <int I>
Value keptGet(Machine& vm, Value s, std::span<const Value>) {
    auto& n = node(vm, s);
    // The name is interned as the key into the node's kept map. A property never set reads as its
    // table default.
    const auto found = n.kept.find(vm.intern(kKept[I].name));
    return found != n.kept.end() ? found->second : kKept[I].initial(vm);
}
template <int I>
Value keptSet(Machine& vm, Value s, std::span<const Value> a) {
    // Stored as given, with no type conversion.
    node(vm, s).kept[vm.intern(kKept[I].name)] = arg(a, 0);
    return Value();
}

// The fold expands for every index at compile time. At run time only indices in [from, to) get a
// getter and setter defined.
template <int... I>
void defineKept(Machine& vm, Traits& t, int from, int to, std::integer_sequence<int, I...>) {
    ((I >= from && I < to ? (vm.defineGetter(t, kKept[I].name, keptGet<I>), vm.defineSetter(t, kKept[I].name, keptSet<I>)) : void()), ...);
}

// Drives the integer_sequence, so every table row gets its template instances.
constexpr int kKeptCount = static_cast<int>(std::size(kKept));

Value displayObjectInit(Machine& vm, Value self, std::span<const Value>) {
    // Gives the new instance its DisplayNode.
    ensureNode<DisplayNode>(vm, self);
    return Value();
}

}  // namespace

void keepProperties(Machine& vm, Traits& traits, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        for (int i = 0; i < kKeptCount; ++i) {
            // Every row's accessors are instantiated, but the [i, i+1) range defines only the
            // matched one. A name not in the table defines nothing, without an error.
            if (std::string_view(kKept[i].name) == name) defineKept(vm, traits, i, i + 1, std::make_integer_sequence<int, kKeptCount>());
        }
    }
}

void installDisplayObject(Machine& vm) {
    auto& c = world(vm).classes;
    // DisplayObject extends the class held in eventDispatcher. Its constructor gives each instance
    // its node.
    Class* dobj = vm.defineClass("flash.display.DisplayObject", c.eventDispatcher, displayObjectInit);
    c.displayObject = dobj;
    vm.defineClass("flash.display.IBitmapDrawable", vm.objectClass(), nullptr)->isInterface = true;
    // The interface class is defined first so builtin can find it here.
    dobj->interfaces.push_back(vm.builtin("flash.display.IBitmapDrawable"));
    auto& t = dobj->instanceTraits;
    const std::tuple<const char*, NativeFn, NativeFn> accessors[] = {
        {"x", getX, setX}, {"y", getY, setY}, {"scaleX", getScaleX, setScaleX}, {"scaleY", getScaleY, setScaleY},
        {"rotation", getRotation, setRotation}, {"alpha", getAlpha, setAlpha}, {"visible", getVisible, setVisible},
        {"width", getWidth, setWidth}, {"height", getHeight, setHeight}, {"name", getName, setName},
        {"blendMode", getBlend, setBlend}, {"mask", getMask, setMask}, {"scrollRect", getScrollRect, setScrollRect},
        {"cacheAsBitmap", getCache, setCache}, {"opaqueBackground", getOpaque, setOpaque},
        {"filters", getFilters, setFilters}, {"transform", getTransform, setTransform}};
    for (const auto& [name, get, set] : accessors) {
        vm.defineGetter(t, name, get);
        vm.defineSetter(t, name, set);
    }
    vm.defineGetter(t, "parent", getParent);
    vm.defineGetter(t, "stage", getStage);
    vm.defineGetter(t, "root", getRoot);
    const std::pair<const char*, NativeFn> methods[] = {
        {"getBounds", getBounds}, {"getRect", getBounds}, {"localToGlobal", localToGlobal},
        {"globalToLocal", globalToLocal}, {"hitTestPoint", hitTestPoint}, {"hitTestObject", hitTestObject}};
    for (const auto& [name, fn] : methods) vm.defineMethod(t, name, fn);
    // Only the 3D and layout rows are kept on DisplayObject here. InteractiveObject takes the
    // input rows below, and the container classes add the rest.
    keepProperties(vm, t, {"scale9Grid", "accessibilityProperties", "z", "rotationX", "rotationY", "rotationZ", "scaleZ",
                           "cacheAsBitmapMatrix"});

    // The Transform constructor expects the display object as its argument.
    Class* transform = vm.defineClass("flash.geom.Transform", vm.objectClass(), transformInit);
    c.transform = transform;
    auto& tt = transform->instanceTraits;
    vm.defineGetter(tt, "matrix", tMatrix);
    vm.defineSetter(tt, "matrix", tSetMatrix);
    vm.defineGetter(tt, "colorTransform", tColor);
    vm.defineSetter(tt, "colorTransform", tSetColor);
    vm.defineGetter(tt, "concatenatedMatrix", tConcatMatrix);
    vm.defineGetter(tt, "concatenatedColorTransform", tConcatColor);
    vm.defineGetter(tt, "pixelBounds", tPixelBounds);

    // InteractiveObject reuses the DisplayObject constructor to get a node.
    Class* interactive = vm.defineClass("flash.display.InteractiveObject", dobj, displayObjectInit);
    c.interactiveObject = interactive;
    keepProperties(vm, interactive->instanceTraits, {"mouseEnabled", "doubleClickEnabled", "tabEnabled", "tabIndex",
                                                     "focusRect", "contextMenu", "needsSoftKeyboard"});
}

}  // namespace lumigrab::player::avm2::display
