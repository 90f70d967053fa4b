/*
 * Implements the sprite drawing methods by adding edges and fill and line styles to a Drawing that
 * the object holds by shared pointer; the Drawing is made on first use and dropped by clear.
 * `draw` picks the method by name, and every call other than clear raises the drawing's version.
 * Pen keeps a single style group and adds each edge from the current pen point, growing the
 * shape's bounds by half the line width. A fill left open is closed with an unstroked edge back to
 * `fillStart` before a new fill begins or the pen moves. Reaching the edge or style limits gives
 * DrawResult::Full.
 */
#include "script_drawing.h"

#include "script_clip.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace lumigrab::player::avm1 {
namespace {

// A missing argument reads as NaN, which is how callers tell "not given" apart from zero.
double arg(const std::vector<double>& args, std::size_t i) { return i < args.size() ? args[i] : std::nan(""); }

swf::Rgba colour(double rgb, double alphaPercent) {
    // The low 24 bits, as the player reads the number.
    const double low = std::isfinite(rgb) ? std::fmod(std::trunc(rgb), 16777216.0) : 0.0;
    const auto bits = static_cast<std::uint32_t>(low < 0 ? low + 16777216.0 : low);
    // A missing or non-finite alpha counts as fully opaque; a percentage maps onto 0..255, so 50
    // gives lround(127.5) = 128.
    const double alpha = std::isfinite(alphaPercent) ? std::clamp(alphaPercent, 0.0, 100.0) : 100.0;
    return {static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits),
            static_cast<std::uint8_t>(std::lround(alpha * 2.55))};
}

// The first point replaces the rectangle with the square of half-side `margin` around it; later
// points only widen it.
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

// Adds edges to a drawing; false when it is full.
class Pen {
public:
    // Makes sure one style group exists, because group() reads front() and all styles and edges go
    // into that one group.
    explicit Pen(Drawing& d) : d_(d) {
        if (d_.shape.groups.empty()) {
            d_.shape.groups.emplace_back();
        }
    }

    swf::StyleGroup& group() { return d_.shape.groups.front(); }

    // From the pen to `to`, through `control` when curved, with the fill in force.
    bool edge(swf::Point control, swf::Point to, bool curved, std::uint16_t line) {
        auto& edges = group().edges;
        // The limit is checked before bounds or pen change, so a Full result leaves the drawing as
        // it was.
        if (edges.size() >= kMaxDrawingEdges) {
            return false;
        }
        // Line indices are 1-based and 0 means no line; a stroke of width 40 twips widens the
        // bounds by 20 on every side.
        const std::int32_t margin = line != 0 ? group().lines[line - 1].width / 2 : 0;
        // The first edge resets the bounds so that they cover only the drawn edges and not
        // whatever the shape held before.
        const bool first = edges.empty();
        grow(d_.shape.bounds, d_.pen, margin, first);
        grow(d_.shape.bounds, control, margin, false);
        grow(d_.shape.bounds, to, margin, false);
        edges.push_back({d_.pen, control, to, curved, 0, d_.fill, line});
        d_.pen = to;
        return true;
    }

    // An open fill is closed back to where it began, without a line.
    bool closeFill() { return d_.fill == 0 || d_.pen == d_.fillStart || edge(d_.fillStart, d_.fillStart, false, 0); }

private:
    Drawing& d_;
};

}  // namespace

DrawResult beginFill(DisplayObject& o, const std::optional<swf::FillStyle>& fill) {
    if (!o.drawing) {
        o.drawing = std::make_shared<Drawing>();
    }
    Drawing& d = *o.drawing;
    ++d.version;
    Pen pen(d);
    if (!pen.closeFill()) {
        return DrawResult::Full;
    }
    // The old fill is ended even when no new fill follows, so later edges are drawn without a
    // fill.
    d.fill = 0;
    if (!fill) {
        return DrawResult::Done;
    }
    // Capping the styles keeps each 1-based index within std::uint16_t.
    if (pen.group().fills.size() >= kMaxDrawingStyles) {
        return DrawResult::Full;
    }
    pen.group().fills.push_back(*fill);
    // The new fill's index is the count after the push, so the first fill gets index 1.
    d.fill = static_cast<std::uint16_t>(pen.group().fills.size());
    // Recorded so that closeFill can later draw back to this point.
    d.fillStart = d.pen;
    return DrawResult::Done;
}

DrawResult draw(DisplayObject& o, const std::string& name, const std::vector<double>& args) {
    const auto is = [&name](std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&name](const char* n) { return name == n; });
    };
    // NotDrawing lets the caller treat the name as some other method; nothing has been created or
    // changed yet.
    if (!is({"clear", "lineStyle", "beginFill", "endFill", "moveTo", "lineTo", "curveTo"})) {
        return DrawResult::NotDrawing;
    }
    if (name == "clear") {
        o.drawing.reset();
        return DrawResult::Done;
    }
    if (!o.drawing) {
        o.drawing = std::make_shared<Drawing>();
    }
    Drawing& d = *o.drawing;
    ++d.version;
    Pen pen(d);
    // Read for every method, but only moveTo, lineTo and curveTo use it.
    const swf::Point p{toTwips(arg(args, 0)), toTwips(arg(args, 1))};
    if (name == "lineStyle") {
        // lineStyle with no thickness stops stroking without adding a style.
        if (!std::isfinite(arg(args, 0))) {
            d.line = 0;  // no argument: lines stop
            return DrawResult::Done;
        }
        if (pen.group().lines.size() >= kMaxDrawingStyles) {
            return DrawResult::Full;
        }
        swf::LineStyle line;
        // The thickness in pixels becomes twips, is rounded, and is clamped to the std::uint16_t
        // range, so a negative thickness gives 0.
        line.width = static_cast<std::uint16_t>(std::clamp(std::round(arg(args, 0) * kTwipsPerPixel), 0.0, 65535.0));
        line.color = colour(arg(args, 1), arg(args, 2));
        pen.group().lines.push_back(line);
        d.line = static_cast<std::uint16_t>(pen.group().lines.size());
        return DrawResult::Done;
    }
    if (name == "beginFill" || name == "endFill") {
        // beginFill without a finite colour acts as endFill: it only closes the open fill.
        if (name == "endFill" || !std::isfinite(arg(args, 0))) {
            return beginFill(o, std::nullopt);
        }
        swf::FillStyle fill;
        fill.color = colour(arg(args, 0), arg(args, 1));
        return beginFill(o, fill);
    }
    if (name == "moveTo") {
        // The open fill is closed before the pen jumps, and the new point becomes where a later
        // fill closes back to.
        if (!pen.closeFill()) {
            return DrawResult::Full;
        }
        d.pen = p;
        d.fillStart = p;
        return DrawResult::Done;
    }
    if (name == "lineTo") {
        // A straight edge stores its end point as its control point.
        return pen.edge(p, p, false, d.line) ? DrawResult::Done : DrawResult::Full;
    }
    // Only curveTo is left here: arguments 0 and 1 are the control point and 2 and 3 are the
    // anchor.
    const swf::Point to{toTwips(arg(args, 2)), toTwips(arg(args, 3))};
    return pen.edge(p, to, true, d.line) ? DrawResult::Done : DrawResult::Full;
}

}  // namespace lumigrab::player::avm1
