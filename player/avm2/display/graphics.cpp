// flash.display.Graphics: drawing commands turned into the node's Drawing, the shape the
// painter draws under the node's children. Each fill begun after edges were drawn starts a
// new style group, so that what is drawn later covers what was drawn before, as in players.
#include "display_classes.h"

#include "player/avm2/bitmap_classes.h"
#include "player/avm2/geom/geom.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>

namespace lumigrab::player::avm2::display {
namespace {

// Edges and styles one drawing may hold.
constexpr std::size_t kMaxEdges = 1'000'000;
constexpr std::size_t kMaxGroups = 65'535;

// Past the end of the arguments this gives a default-constructed Value, so optional parameters can
// be read without checking the count first.
Value arg(std::span<const Value> args, std::size_t i) { return i < args.size() ? args[i] : Value(); }

// Only a missing or undefined argument takes the fallback; null and other values go through
// toNumber. lineStyle, for instance, passes NaN as the fallback so that a call with no thickness
// removes the line.
double num(Machine& vm, std::span<const Value> a, std::size_t i, double fallback = 0) {
    return i < a.size() && !a[i].isUndefined() ? vm.toNumber(a[i]) : fallback;
}

// Pixels become twips, 20 to the pixel, rounded to the nearest: 1.26 px gives 25.2, then 25 twips.
// The clamp to ±1e9 keeps the int32 cast in range, and NaN or infinity becomes 0.
std::int32_t twips(double pixels) {
    return std::isfinite(pixels) ? static_cast<std::int32_t>(std::clamp(std::round(pixels * 20), -1e9, 1e9)) : 0;
}

// The uint8 casts keep only the low 24 bits of rgb as red, green and blue. NaN alpha means opaque,
// and alpha is clamped to 0..1 then scaled: 0.5 gives 127.5, which lround makes 128.
swf::Rgba colour(std::uint32_t rgb, double alpha) {
    const double a = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0);
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb),
            static_cast<std::uint8_t>(std::lround(a * 255))};
}

// The drawing state carried from one Graphics call to the next: the styles in force, the current
// point and the start of the open fill, all in twips. A style reaches the group's style lists only
// when an edge first uses it.
struct Pen {
    std::optional<swf::FillStyle> fill;
    std::optional<swf::LineStyle> line;
    std::uint16_t fillIndex = 0;  // in the current group; 0 not yet added
    std::uint16_t lineIndex = 0;
    swf::Point at;
    swf::Point fillStart;
};

// The Graphics object keeps its owner as its primitive value and the pen in its native slot.
struct GraphicsState {
    Pen pen;
};

struct Target {
    DisplayNode& node;
    Pen& pen;
};

// Finds the node and pen behind a Graphics object, whose primitive is its owner and whose native
// slot holds the GraphicsState. It throws TypeError for anything else, and every method calls it
// before drawing.
Target target(Machine& vm, Value self) {
    if (!self.isObject() || !self.o->native) vm.throwError("TypeError", "Graphics method called on " + vm.describe(self));
    DisplayNode* n = nodeOf(vm, self.o->primitive);
    if (n == nullptr) vm.throwError("TypeError", "Graphics method called on " + vm.describe(self));
    // The pen is changed in place through the native slot, so it persists between calls.
    auto* state = const_cast<GraphicsState*>(static_cast<const GraphicsState*>(self.o->native.get()));
    return {*n, state->pen};
}

// A node gets its Drawing on the first call that needs one; until then the node has no drawing at
// all.
player::Drawing& drawing(DisplayNode& n) {
    if (!n.drawing) n.drawing = std::make_shared<player::Drawing>();
    return *n.drawing;
}

// Widens r to take in p, padded by margin on every side. With first set, r is replaced by that
// padded point, so bounds left in a drawing with no edges are not kept. The rect's order is xMin,
// xMax, yMin, yMax.
void grow(swf::Rect& r, swf::Point p, std::int32_t margin, bool first) {
    if (first) {
        r = {p.x - margin, p.x + margin, p.y - margin, p.y + margin};
        return;
    }
    r.xMin = std::min(r.xMin, p.x - margin);
    r.xMax = std::max(r.xMax, p.x + margin);
    r.yMin = std::min(r.yMin, p.y - margin);
    r.yMax = std::max(r.yMax, p.y + margin);
}

// Counts over all groups, since the edge limit covers the whole drawing and not just the last
// group.
std::size_t edgeCount(const player::Drawing& d) {
    std::size_t n = 0;
    for (const auto& g : d.shape.groups) n += g.edges.size();
    return n;
}

// Appends one edge from the pen to `to` and moves the pen there. It bumps the version so painters
// notice the change, makes the first group if there is none, enforces the edge limit and charges
// the memory. It adds the pen's styles to the last group on first use, grows the bounds and
// records the edge. withLine false, as closeFill uses it, gives an edge with the fill but no
// stroke.
void edge(Machine& vm, Target t, swf::Point control, swf::Point to, bool curved, bool withLine = true) {
    auto& d = drawing(t.node);
    ++d.version;
    if (d.shape.groups.empty()) d.shape.groups.emplace_back();
    auto& g = d.shape.groups.back();
    if (edgeCount(d) >= kMaxEdges) vm.throwError("Error", "the drawing holds too many edges (limit)");
    vm.charge(sizeof(swf::Edge));
    // The fill goes into the group the first time an edge uses it; its 1-based index is the new
    // size of the list, so 0 stays free to mean none.
    if (t.pen.fill && t.pen.fillIndex == 0) {
        g.fills.push_back(*t.pen.fill);
        t.pen.fillIndex = static_cast<std::uint16_t>(g.fills.size());
    }
    const bool lined = withLine && t.pen.line;
    if (lined && t.pen.lineIndex == 0) {
        g.lines.push_back(*t.pen.line);
        t.pen.lineIndex = static_cast<std::uint16_t>(g.lines.size());
    }
    const std::uint16_t line = lined ? t.pen.lineIndex : 0;
    // Lined edges pad the bounds by half the stroke width, and by at least 10 twips (half a
    // pixel): width 40 gives 20, and a width of 0 gives 10. Unlined edges add no padding.
    const std::int32_t margin = line != 0 ? std::max<std::int32_t>(g.lines[line - 1].width / 2, 10) : 0;
    // Taken before this edge is pushed, so only the drawing's very first edge resets the bounds.
    const bool first = edgeCount(d) == 0;
    grow(d.shape.bounds, t.pen.at, margin, first);
    grow(d.shape.bounds, to, margin, false);
    if (curved) {
        // The curve's own extremes, not its control point, bound it.
        const auto extreme = [](double a, double c, double b) {
            const double denominator = a - 2 * c + b;
            if (denominator == 0) return std::optional<double>();
            const double at = (a - c) / denominator;
            if (!(at > 0 && at < 1)) return std::optional<double>();
            return std::optional<double>(at);
        };
        for (const auto at : {extreme(t.pen.at.x, control.x, to.x), extreme(t.pen.at.y, control.y, to.y)}) {
            if (!at) continue;
            const double u = 1 - *at;
            const auto along = [&](double a, double c, double b) { return u * u * a + 2 * u * *at * c + *at * *at * b; };
            grow(d.shape.bounds,
                 {static_cast<std::int32_t>(std::lround(along(t.pen.at.x, control.x, to.x))),
                  static_cast<std::int32_t>(std::lround(along(t.pen.at.y, control.y, to.y)))},
                 margin, false);
        }
    }
    // Straight edges store the end point as their control, as lineTo passes it. The fill index is
    // kept only while a fill is in force, so edges drawn after endFill are unfilled.
    g.edges.push_back({t.pen.at, control, to, curved, 0, t.pen.fill ? t.pen.fillIndex : std::uint16_t{0}, line});
    t.pen.at = to;
}

// An open fill is closed back to where it began, without a line.
void closeFill(Machine& vm, Target t) {
    // Nothing is added when the pen already sits at the fill's start, as after drawRect.
    if (t.pen.fill && !(t.pen.at == t.pen.fillStart)) edge(vm, t, t.pen.fillStart, t.pen.fillStart, false, false);
}

// A new fill goes into a new group once the current one has edges, so that it covers them.
void startFill(Machine& vm, Target t, std::optional<swf::FillStyle> fill) {
    // The old fill is closed before the style changes, so its region is whole and keeps the old
    // style.
    closeFill(vm, t);
    auto& d = drawing(t.node);
    ++d.version;
    // An empty last group is reused, so two beginFill calls in a row make no empty group. The line
    // index is reset because a new group has its own line list, and the line style is added again
    // on the next lined edge.
    if (!d.shape.groups.empty() && !d.shape.groups.back().edges.empty()) {
        if (d.shape.groups.size() >= kMaxGroups) vm.throwError("Error", "the drawing holds too many fills (limit)");
        d.shape.groups.emplace_back();
        t.pen.lineIndex = 0;
    }
    t.pen.fill = std::move(fill);
    t.pen.fillIndex = 0;
    // The new fill begins at the current point, and closeFill will return here.
    t.pen.fillStart = t.pen.at;
}

// Each moveTo starts a new subpath: the open fill is closed at the old point first, then the
// fill's start moves with the pen.
void moveTo(Machine& vm, Target t, swf::Point p) {
    closeFill(vm, t);
    t.pen.at = p;
    t.pen.fillStart = p;
}

void lineTo(Machine& vm, Target t, swf::Point p) { edge(vm, t, p, p, false); }
void curveTo(Machine& vm, Target t, swf::Point c, swf::Point p) { edge(vm, t, c, p, true); }

// Converts a pixel pair to a point in twips.
swf::Point pt(double x, double y) { return {twips(x), twips(y)}; }

// A cubic curve as quadratic pieces, each from the midpoint of the cubic's control points.
void cubicTo(Machine& vm, Target t, double c1x, double c1y, double c2x, double c2y, double x, double y) {
    // The pen is stored in twips but the cubic's points are in pixels, so the start is turned back
    // into pixels.
    const double x0 = t.pen.at.x / 20.0, y0 = t.pen.at.y / 20.0;
    // Each cubic becomes four quadratic edges, over s in [0, ¼], [¼, ½], [½, ¾] and [¾, 1].
    constexpr int kPieces = 4;
    // at gives the cubic Bezier's point on one axis (0 for x, 1 for y) at parameter s, and slope
    // gives its derivative there.
    const auto at = [&](double s, int axis) {
        const double p0 = axis == 0 ? x0 : y0, p1 = axis == 0 ? c1x : c1y, p2 = axis == 0 ? c2x : c2y, p3 = axis == 0 ? x : y;
        const double u = 1 - s;
        return u * u * u * p0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * p3;
    };
    const auto slope = [&](double s, int axis) {
        const double p0 = axis == 0 ? x0 : y0, p1 = axis == 0 ? c1x : c1y, p2 = axis == 0 ? c2x : c2y, p3 = axis == 0 ? x : y;
        const double u = 1 - s;
        return 3 * u * u * (p1 - p0) + 6 * u * s * (p2 - p1) + 3 * s * s * (p3 - p2);
    };
    for (int i = 0; i < kPieces; ++i) {
        const double s0 = double(i) / kPieces, s1 = double(i + 1) / kPieces, h = (s1 - s0) / 2;
        // The quadratic control point: where the end tangents meet, approximated from both ends.
        const double cx = (at(s0, 0) + slope(s0, 0) * h + at(s1, 0) - slope(s1, 0) * h) / 2;
        const double cy = (at(s0, 1) + slope(s0, 1) * h + at(s1, 1) - slope(s1, 1) * h) / 2;
        curveTo(vm, t, pt(cx, cy), pt(at(s1, 0), at(s1, 1)));
    }
}

// An ellipse in the box, as eight quadratic arcs from its right end.
void ellipse(Machine& vm, Target t, double x, double y, double w, double h) {
    // The box gives the radii and centre. moveTo closes any open fill first, so each ellipse is
    // its own closed subpath, drawn with y pointing down.
    const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    moveTo(vm, t, pt(cx + rx, cy));
    const double step = std::numbers::pi / 4;
    // For a 45° arc the tangents at both ends meet on the middle angle at radius r / cos(22.5°),
    // about 1.0824 r. With r = 10 the control sits about 10.82 px out, and the quadratic then
    // touches the ellipse at both ends.
    const double k = 1 / std::cos(step / 2);
    for (int i = 1; i <= 8; ++i) {
        const double a = i * step, m = a - step / 2;
        curveTo(vm, t, pt(cx + rx * k * std::cos(m), cy + ry * k * std::sin(m)), pt(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
}

// A quarter of an ellipse of radii (rx, ry) around (cx, cy), from angle `from` (radians).
void corner(Machine& vm, Target t, double cx, double cy, double rx, double ry, double from) {
    const double step = std::numbers::pi / 4;
    const double k = 1 / std::cos(step / 2);
    // Two 45° arcs make the quarter, with the control points found as in ellipse.
    for (int i = 1; i <= 2; ++i) {
        const double a = from + i * step, m = a - step / 2;
        curveTo(vm, t, pt(cx + rx * k * std::cos(m), cy + ry * k * std::sin(m)), pt(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
}

void roundRect(Machine& vm, Target t, double x, double y, double w, double h, double tl, double tr, double bl, double br) {
    // Radii are clamped to half the shorter side, and NaN counts as 0: with a 100 by 40 box, a
    // radius of 30 becomes 20.
    const auto clampR = [&](double r) { return std::clamp(std::isnan(r) ? 0.0 : r, 0.0, std::min(std::abs(w), std::abs(h)) / 2); };
    tl = clampR(tl);
    tr = clampR(tr);
    bl = clampR(bl);
    br = clampR(br);
    const double pi = std::numbers::pi;
    // The path starts on the right side just above the bottom-right corner. It runs round through
    // the bottom, left and top sides and their corners back to that point, so the outline closes
    // by itself. A zero radius skips its corner, and the sides then meet at a point.
    moveTo(vm, t, pt(x + w, y + h - br));
    if (br > 0) corner(vm, t, x + w - br, y + h - br, br, br, 0);
    lineTo(vm, t, pt(x + bl, y + h));
    if (bl > 0) corner(vm, t, x + bl, y + h - bl, bl, bl, pi / 2);
    lineTo(vm, t, pt(x, y + tl));
    if (tl > 0) corner(vm, t, x + tl, y + tl, tl, tl, pi);
    lineTo(vm, t, pt(x + w - tr, y));
    if (tr > 0) corner(vm, t, x + w - tr, y + tr, tr, tr, 3 * pi / 2);
    lineTo(vm, t, pt(x + w, y + h - br));
}

// ---------------------------------------------------------------- styles

swf::Gradient gradientOf(Machine& vm, std::span<const Value> a, std::size_t first) {
    // Colours, alphas and ratios are read from first, first + 1 and first + 2. first + 3 is passed
    // over, since gradientFill reads the matrix there, and spread, interpolation and focal point
    // are read from first + 4 to first + 6.
    swf::Gradient g;
    const Value colors = arg(a, first), alphas = arg(a, first + 1), ratios = arg(a, first + 2);
    if (!colors.isObject()) vm.throwError("TypeError", "a gradient needs its colours");
    const auto& c = colors.o->elements;
    // At most 15 stops are kept; a missing alpha counts as 1 and a missing ratio as 0.
    for (std::size_t i = 0; i < c.size() && i < 15; ++i) {
        const double alpha = alphas.isObject() && i < alphas.o->elements.size() ? vm.toNumber(alphas.o->elements[i]) : 1;
        const double ratio = ratios.isObject() && i < ratios.o->elements.size() ? vm.toNumber(ratios.o->elements[i]) : 0;
        // Ratios are clamped to 0..255 and NaN becomes 0 before the cast to a byte.
        g.stops.push_back({static_cast<std::uint8_t>(std::clamp(std::isnan(ratio) ? 0.0 : ratio, 0.0, 255.0)),
                           colour(vm.toUint32(c[i]), alpha)});
    }
    const std::string spread = arg(a, first + 4).isNullish() ? "pad" : vm.toString(arg(a, first + 4));
    // An unknown spread name falls back to pad, as does an absent one.
    g.spread = spread == "reflect" ? swf::SpreadMode::Reflect : spread == "repeat" ? swf::SpreadMode::Repeat : swf::SpreadMode::Pad;
    g.interpolation = !arg(a, first + 5).isNullish() && vm.toString(arg(a, first + 5)) == "linearRGB"
                          ? swf::InterpolationMode::LinearRgb
                          : swf::InterpolationMode::Normal;
    g.focalPoint = std::clamp(num(vm, a, first + 6, 0), -1.0, 1.0);
    return g;
}

// Any type other than "radial" gives a linear gradient, and a non-zero focal point picks the focal
// radial kind. Without a matrix argument the FillStyle keeps its own default matrix.
swf::FillStyle gradientFill(Machine& vm, std::span<const Value> a) {
    swf::FillStyle f;
    const std::string type = vm.toString(arg(a, 0));
    f.gradient = gradientOf(vm, a, 1);
    f.kind = type == "radial" ? (f.gradient.focalPoint != 0 ? swf::FillKind::FocalRadialGradient : swf::FillKind::RadialGradient)
                              : swf::FillKind::LinearGradient;
    if (!arg(a, 4).isNullish()) f.matrix = geom::toMatrix(vm, arg(a, 4));
    return f;
}

Value beginFill(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    swf::FillStyle f;
    f.color = colour(vm.toUint32(arg(a, 0)), num(vm, a, 1, 1));
    startFill(vm, t, f);
    return Value();
}
Value beginGradientFill(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    startFill(vm, t, gradientFill(vm, a));
    return Value();
}
// A bitmap fill of (bitmap, matrix = null, repeat = true, smooth = false), as beginBitmapFill
// and lineBitmapStyle take it: the matrix places the picture's pixels in the shape's pixels;
// the drawing keeps the store, which may still change.
swf::FillStyle bitmapFill(Machine& vm, Target t, std::span<const Value> a) {
    // The store is shared, not copied, and bitmapId is its 0-based place in the drawing's
    // bitmapFills. Reusing the group limit keeps that index within 16 bits.
    std::shared_ptr<bitmap::PixelStore> store = pixelStoreOf(arg(a, 0));
    if (!store) vm.throwError("TypeError", "Error #2007: Parameter bitmap must be non-null.");
    auto& d = drawing(t.node);
    if (d.bitmapFills.size() >= kMaxGroups) vm.throwError("Error", "the drawing holds too many fills (limit)");
    swf::FillStyle f;
    f.kind = swf::FillKind::Bitmap;
    f.bitmapId = static_cast<std::uint16_t>(d.bitmapFills.size());
    const swf::Matrix toTwips{20, 0, 0, 20, 0, 0};
    // The caller's matrix is combined with a scale of 20 so that the fill is placed in twips, the
    // units the shape's points use.
    f.matrix = arg(a, 1).isNullish() ? toTwips : geom::toMatrix(vm, arg(a, 1)) * toTwips;
    // Repeat counts as true when fewer than three arguments are given.
    f.repeating = a.size() < 3 || toBoolean(arg(a, 2));
    f.smoothed = toBoolean(arg(a, 3));
    d.bitmapFills.push_back(std::move(store));
    return f;
}
Value beginBitmapFill(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    startFill(vm, t, bitmapFill(vm, t, a));
    return Value();
}
// The open fill is closed, then dropped, so later edges are unfilled but still take the line
// style.
Value endFill(Machine& vm, Value s, std::span<const Value>) {
    auto t = target(vm, s);
    closeFill(vm, t);
    t.pen.fill.reset();
    t.pen.fillIndex = 0;
    return Value();
}

// Unknown names give round caps and joins, as an absent argument does.
swf::CapStyle capOf(const std::string& s) { return s == "none" ? swf::CapStyle::None : s == "square" ? swf::CapStyle::Square : swf::CapStyle::Round; }
swf::JoinStyle joinOf(const std::string& s) { return s == "miter" ? swf::JoinStyle::Miter : s == "bevel" ? swf::JoinStyle::Bevel : swf::JoinStyle::Round; }

// The line index is reset so that the next lined edge appends the new style. Edges already drawn
// keep the old style, which stays in the group's list.
Value lineStyle(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    t.pen.lineIndex = 0;
    // A missing, undefined or NaN thickness removes the line.
    const double thickness = num(vm, a, 0, std::nan(""));
    if (std::isnan(thickness)) {
        t.pen.line.reset();
        return Value();
    }
    swf::LineStyle line;
    // The width is in twips and clamped to 0..5100 (255 px): 2.5 px gives 50.
    line.width = static_cast<std::uint16_t>(std::clamp(std::round(thickness * 20), 0.0, 255.0 * 20));
    line.color = colour(vm.toUint32(arg(a, 1)), num(vm, a, 2, 1));
    line.pixelHinting = toBoolean(arg(a, 3));
    const std::string scale = arg(a, 4).isNullish() ? "normal" : vm.toString(arg(a, 4));
    // "vertical" keeps only vertical scaling and so sets noHScale; "horizontal" sets noVScale, and
    // "none" sets both.
    line.noHScale = scale == "none" || scale == "vertical";
    line.noVScale = scale == "none" || scale == "horizontal";
    line.startCap = line.endCap = arg(a, 5).isNullish() ? swf::CapStyle::Round : capOf(vm.toString(arg(a, 5)));
    line.join = arg(a, 6).isNullish() ? swf::JoinStyle::Round : joinOf(vm.toString(arg(a, 6)));
    line.miterLimit = std::clamp(num(vm, a, 7, 3), 1.0, 255.0);
    t.pen.line = line;
    return Value();
}
Value lineGradientStyle(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    // Without a line style in force the call does nothing, and the gradient replaces the current
    // line's fill.
    if (!t.pen.line) return Value();
    t.pen.line->fill = gradientFill(vm, a);
    t.pen.lineIndex = 0;
    return Value();
}
Value lineBitmapStyle(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    if (!t.pen.line) return Value();
    t.pen.line->fill = bitmapFill(vm, t, a);
    t.pen.lineIndex = 0;
    return Value();
}
// A missing coordinate counts as 0 in this and the other path methods.
Value moveToMethod(Machine& vm, Value s, std::span<const Value> a) {
    moveTo(vm, target(vm, s), pt(num(vm, a, 0), num(vm, a, 1)));
    return Value();
}
Value lineToMethod(Machine& vm, Value s, std::span<const Value> a) {
    lineTo(vm, target(vm, s), pt(num(vm, a, 0), num(vm, a, 1)));
    return Value();
}
Value curveToMethod(Machine& vm, Value s, std::span<const Value> a) {
    curveTo(vm, target(vm, s), pt(num(vm, a, 0), num(vm, a, 1)), pt(num(vm, a, 2), num(vm, a, 3)));
    return Value();
}
Value cubicCurveTo(Machine& vm, Value s, std::span<const Value> a) {
    cubicTo(vm, target(vm, s), num(vm, a, 0), num(vm, a, 1), num(vm, a, 2), num(vm, a, 3), num(vm, a, 4), num(vm, a, 5));
    return Value();
}
Value drawRect(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    const double x = num(vm, a, 0), y = num(vm, a, 1), w = num(vm, a, 2), h = num(vm, a, 3);
    // moveTo closes any open fill, and the fourth lineTo ends at the start, so the rectangle is a
    // closed subpath.
    moveTo(vm, t, pt(x, y));
    lineTo(vm, t, pt(x + w, y));
    lineTo(vm, t, pt(x + w, y + h));
    lineTo(vm, t, pt(x, y + h));
    lineTo(vm, t, pt(x, y));
    return Value();
}
Value drawCircle(Machine& vm, Value s, std::span<const Value> a) {
    const double x = num(vm, a, 0), y = num(vm, a, 1), r = num(vm, a, 2);
    // The circle is the ellipse in the square of side 2r around its centre.
    ellipse(vm, target(vm, s), x - r, y - r, 2 * r, 2 * r);
    return Value();
}
Value drawEllipse(Machine& vm, Value s, std::span<const Value> a) {
    ellipse(vm, target(vm, s), num(vm, a, 0), num(vm, a, 1), num(vm, a, 2), num(vm, a, 3));
    return Value();
}
// The ellipse's width and height give the corners' diameters.
Value drawRoundRect(Machine& vm, Value s, std::span<const Value> a) {
    // A missing ellipse height takes the width's value; a missing width gives 0, and so square
    // corners.
    const double ew = num(vm, a, 4), eh = num(vm, a, 5, std::nan(""));
    const double r = ew / 2;
    const double ry = std::isnan(eh) ? r : eh / 2;
    // Corners with unequal radii are drawn with the smaller one.
    const double c = std::min(r, ry);
    roundRect(vm, target(vm, s), num(vm, a, 0), num(vm, a, 1), num(vm, a, 2), num(vm, a, 3), c, c, c, c);
    return Value();
}
// Unlike drawRoundRect, the arguments are radii, not diameters, given in the order top-left,
// top-right, bottom-left, bottom-right.
Value drawRoundRectComplex(Machine& vm, Value s, std::span<const Value> a) {
    roundRect(vm, target(vm, s), num(vm, a, 0), num(vm, a, 1), num(vm, a, 2), num(vm, a, 3), num(vm, a, 4), num(vm, a, 5),
              num(vm, a, 6), num(vm, a, 7));
    return Value();
}

const std::vector<Value>& elementsOf(Machine& vm, Value v, const char* what) {
    // A null or undefined array throws; otherwise its elements are used directly.
    if (!v.isObject()) vm.throwError("TypeError", std::string("Parameter ") + what + " must be non-null.");
    return v.o->elements;
}

// drawPath(commands, data, winding): 1 moveTo, 2 lineTo, 3 curveTo, 4 wide moveTo,
// 5 wide lineTo, 6 cubicCurveTo; data holds the points' coordinates in turn.
Value drawPath(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    const auto& commands = elementsOf(vm, arg(a, 0), "commands");
    const auto& data = elementsOf(vm, arg(a, 1), "data");
    // The flag only ever turns on, so a later "evenOdd" call leaves a drawing that has been set to
    // nonZero as it is.
    if (!arg(a, 2).isNullish() && vm.toString(arg(a, 2)) == "nonZero") drawing(t.node).shape.nonZeroWinding = true;
    std::size_t i = 0;
    const auto next = [&]() { return i < data.size() ? vm.toNumber(data[i++]) : std::nan(""); };
    for (const Value& c : commands) {
        const int command = vm.toInt32(c);
        // need counts the numbers a command takes; unknown codes, 0 among them, take none and draw
        // nothing. The first command whose data runs short ends the whole path, and the commands
        // after it are ignored.
        const std::size_t need = command == 1 || command == 2 ? 2 : command == 3 || command == 4 || command == 5 ? 4 : command == 6 ? 6 : 0;
        if (i + need > data.size()) break;
        switch (command) {
        case 1: {
            const double x = next(), y = next();
            moveTo(vm, t, pt(x, y));
            break;
        }
        case 2: {
            const double x = next(), y = next();
            lineTo(vm, t, pt(x, y));
            break;
        }
        case 3: {
            const double cx = next(), cy = next(), x = next(), y = next();
            curveTo(vm, t, pt(cx, cy), pt(x, y));
            break;
        }
        case 4:
        case 5: {
            // The wide commands skip the first pair of numbers and use the second as the point.
            i += 2;
            const double x = next(), y = next();
            if (command == 4) {
                moveTo(vm, t, pt(x, y));
            } else {
                lineTo(vm, t, pt(x, y));
            }
            break;
        }
        case 6: {
            const double c1x = next(), c1y = next(), c2x = next(), c2y = next(), x = next(), y = next();
            cubicTo(vm, t, c1x, c1y, c2x, c2y, x, y);
            break;
        }
        default: break;
        }
    }
    return Value();
}

// drawTriangles(vertices, indices, uvtData, culling): each triangle a closed path of the fill
// in force. A triangle with an index past the vertices, or facing the culled way, is left out.
Value drawTriangles(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    const auto& v = elementsOf(vm, arg(a, 0), "vertices");
    // An odd trailing coordinate makes no point.
    const std::size_t points = v.size() / 2;
    std::vector<std::size_t> order;
    if (arg(a, 1).isObject()) {
        for (const Value& i : arg(a, 1).o->elements) order.push_back(vm.toUint32(i));
    } else {
        for (std::size_t i = 0; i < points; ++i) order.push_back(i);
    }
    const std::string culling = arg(a, 3).isNullish() ? "none" : vm.toString(arg(a, 3));
    const auto x = [&](std::size_t i) { return vm.toNumber(v[2 * i]); };
    const auto y = [&](std::size_t i) { return vm.toNumber(v[2 * i + 1]); };
    // Indices are taken three at a time, and a leftover one or two are ignored; without an index
    // list the vertices are used in order.
    for (std::size_t k = 0; k + 2 < order.size(); k += 3) {
        const std::size_t p0 = order[k], p1 = order[k + 1], p2 = order[k + 2];
        if (p0 >= points || p1 >= points || p2 >= points) continue;
        const double cross = (x(p1) - x(p0)) * (y(p2) - y(p0)) - (y(p1) - y(p0)) * (x(p2) - x(p0));
        // "positive" drops triangles whose cross product is negative, and "negative" drops those
        // whose product is positive; degenerate ones, with zero, are never culled.
        if ((culling == "positive" && cross < 0) || (culling == "negative" && cross > 0)) continue;
        // Each triangle is its own closed subpath, so any fill in force covers it.
        moveTo(vm, t, pt(x(p0), y(p0)));
        lineTo(vm, t, pt(x(p1), y(p1)));
        lineTo(vm, t, pt(x(p2), y(p2)));
        lineTo(vm, t, pt(x(p0), y(p0)));
    }
    return Value();
}

Value clear(Machine& vm, Value s, std::span<const Value>) {
    auto t = target(vm, s);
    // When there is a drawing it is replaced, and its version is set to 1; a node that never drew
    // keeps none. The pen reset drops the fill and the line style as well.
    if (t.node.drawing) {
        // A painter may hold the old drawing: a new one takes its place.
        t.node.drawing = std::make_shared<player::Drawing>();
        t.node.drawing->version = 1;
    }
    t.pen = Pen{};
    return Value();
}

Value copyFrom(Machine& vm, Value s, std::span<const Value> a) {
    auto t = target(vm, s);
    const auto from = target(vm, arg(a, 0));
    // The drawing is copied, not shared, and the version bump marks the change. A source with no
    // drawing leaves the target with none.
    t.node.drawing = from.node.drawing ? std::make_shared<player::Drawing>(*from.node.drawing) : nullptr;
    if (t.node.drawing) ++t.node.drawing->version;
    // The pen is copied too, so drawing goes on with the source's styles and current point. Its
    // style indices match the copied groups.
    t.pen = from.pen;
    return Value();
}

// Graphics objects come only from graphicsOf, never from script code.
Value graphicsInit(Machine& vm, Value, std::span<const Value>) { vm.throwError("ArgumentError", "Graphics cannot be constructed"); }

}  // namespace

Value graphicsOf(Machine& vm, DisplayNode& n) {
    // One Graphics per node, made on first request and kept in n.graphics.
    if (n.graphics.isObject()) return n.graphics;
    Class* cls = vm.builtin("flash.display.Graphics");
    Object* g = vm.newObject(cls);
    // The owner's script object is stored as the primitive value, which target resolves back to
    // the node.
    g->primitive = Value::object(n.script);
    g->native = std::make_shared<GraphicsState>();
    vm.charge(sizeof(GraphicsState));
    n.graphics = Value::object(g);
    return n.graphics;
}

void installGraphics(Machine& vm) {
    Class* g = vm.defineClass("flash.display.Graphics", vm.objectClass(), graphicsInit);
    g->sealed = true;
    const std::pair<const char*, NativeFn> methods[] = {
        {"beginFill", beginFill}, {"beginGradientFill", beginGradientFill}, {"endFill", endFill},
        {"beginBitmapFill", beginBitmapFill}, {"lineBitmapStyle", lineBitmapStyle},
        {"lineStyle", lineStyle}, {"lineGradientStyle", lineGradientStyle}, {"moveTo", moveToMethod},
        {"lineTo", lineToMethod}, {"curveTo", curveToMethod}, {"cubicCurveTo", cubicCurveTo}, {"drawRect", drawRect},
        {"drawCircle", drawCircle}, {"drawEllipse", drawEllipse}, {"drawRoundRect", drawRoundRect},
        {"drawRoundRectComplex", drawRoundRectComplex}, {"drawPath", drawPath}, {"drawTriangles", drawTriangles},
        {"clear", clear}, {"copyFrom", copyFrom}};
    for (const auto& [name, fn] : methods) vm.defineMethod(g->instanceTraits, name, fn);
    // Constants of the enumeration classes: class, name, value.
    const std::tuple<const char*, const char*, const char*> enums[] = {
        {"GradientType", "LINEAR", "linear"},
        {"GradientType", "RADIAL", "radial"},
        {"SpreadMethod", "PAD", "pad"},
        {"SpreadMethod", "REFLECT", "reflect"},
        {"SpreadMethod", "REPEAT", "repeat"},
        {"InterpolationMethod", "RGB", "rgb"},
        {"InterpolationMethod", "LINEAR_RGB", "linearRGB"},
        {"LineScaleMode", "NORMAL", "normal"},
        {"LineScaleMode", "NONE", "none"},
        {"LineScaleMode", "VERTICAL", "vertical"},
        {"LineScaleMode", "HORIZONTAL", "horizontal"},
        {"CapsStyle", "NONE", "none"},
        {"CapsStyle", "ROUND", "round"},
        {"CapsStyle", "SQUARE", "square"},
        {"JointStyle", "BEVEL", "bevel"},
        {"JointStyle", "MITER", "miter"},
        {"JointStyle", "ROUND", "round"},
        {"GraphicsPathWinding", "EVEN_ODD", "evenOdd"},
        {"GraphicsPathWinding", "NON_ZERO", "nonZero"},
        {"TriangleCulling", "NONE", "none"},
        {"TriangleCulling", "NEGATIVE", "negative"},
        {"TriangleCulling", "POSITIVE", "positive"},
        {"BlendMode", "NORMAL", "normal"},
        {"BlendMode", "LAYER", "layer"},
        {"BlendMode", "MULTIPLY", "multiply"},
        {"BlendMode", "SCREEN", "screen"},
        {"BlendMode", "LIGHTEN", "lighten"},
        {"BlendMode", "DARKEN", "darken"},
        {"BlendMode", "DIFFERENCE", "difference"},
        {"BlendMode", "ADD", "add"},
        {"BlendMode", "SUBTRACT", "subtract"},
        {"BlendMode", "INVERT", "invert"},
        {"BlendMode", "ALPHA", "alpha"},
        {"BlendMode", "ERASE", "erase"},
        {"BlendMode", "OVERLAY", "overlay"},
        {"BlendMode", "HARDLIGHT", "hardlight"},
        {"BlendMode", "SHADER", "shader"},
    };
    for (const auto& [cls, key, value] : enums) {
        const std::string name = std::string("flash.display.") + cls;
        Class* e = vm.builtin(name);
        // A class that is already defined is extended rather than defined again.
        if (e == nullptr) e = vm.defineClass(name, vm.objectClass(), nullptr);
        vm.defineSlot(e->classTraits, key, vm.str(value));
        // The class object's slots are reset from the defaults, which now include this constant,
        // so the constants defined earlier are kept.
        e->object->slots = e->classTraits.slotDefaults;
    }
    Class* commands = vm.defineClass("flash.display.GraphicsPathCommand", vm.objectClass(), nullptr);
    // These codes match the commands drawPath handles; NO_OP, code 0, is skipped there.
    const std::pair<const char*, int> codes[] = {{"NO_OP", 0}, {"MOVE_TO", 1}, {"LINE_TO", 2}, {"CURVE_TO", 3},
                                                 {"WIDE_MOVE_TO", 4}, {"WIDE_LINE_TO", 5}, {"CUBIC_CURVE_TO", 6}};
    for (const auto& [key, value] : codes) vm.defineSlot(commands->classTraits, key, Value::integer(value));
    commands->object->slots = commands->classTraits.slotDefaults;
}

}  // namespace lumigrab::player::avm2::display
