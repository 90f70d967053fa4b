/*
 * Reads a morph shape tag into a pair of shapes, one for each end of the morph, and blends the
 * pair into a plain Shape for a given ratio. readMorphShape reads each fill and line style entry
 * as one start value and one end value. It then reads the start edges and the end edges with the
 * shared shape record reader. Finally it gives each end edge the style indices of the start edge
 * at the same position. interpolate pairs the styles and edges by index, stops at the shorter list
 * of each pair, and clamps the ratio to 0..1.
 */
#include "limits.h"
#include "shape_records.h"
#include "tag_codes.h"
#include "tag_readers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace lumigrab::swf {
namespace {

// A one-byte count; 0xff means a 16-bit count follows. For example, bytes ff 2c 01 give 300.
std::size_t styleCount(BitReader& in) {
    std::size_t count = in.u8();
    if (count == 0xff) {
        count = in.u16();
    }
    return count;
}

// Each entry stores its start and end values interleaved. Kind, spread, interpolation, bitmap id
// and the bitmap flags are read once and shared; matrices, colours, gradient stops and focal
// points are read in start/end pairs.
std::pair<FillStyle, FillStyle> readMorphFill(BitReader& in) {
    FillStyle start;
    FillStyle end;
    const std::uint8_t type = in.u8();
    switch (type) {
    case 0x00:
        start.color = in.rgba();
        end.color = in.rgba();
        break;
    case 0x10:
    case 0x12:
    case 0x13: {
        start.kind = end.kind = type == 0x10   ? FillKind::LinearGradient
                                : type == 0x12 ? FillKind::RadialGradient
                                               : FillKind::FocalRadialGradient;
        start.matrix = in.matrix();
        end.matrix = in.matrix();
        const std::uint8_t head = in.u8();
        // The top two bits give the spread, with 1 for reflect, 2 for repeat and 0 or 3 for pad.
        // The low four bits give the stop count, 0 to 15. For example, head 0x83 gives Repeat with
        // three stops.
        const auto spread = (head >> 6) & 3;
        start.gradient.spread = spread == 1   ? SpreadMode::Reflect
                                : spread == 2 ? SpreadMode::Repeat
                                              : SpreadMode::Pad;
        start.gradient.interpolation =
            ((head >> 4) & 3) == 1 ? InterpolationMode::LinearRgb : InterpolationMode::Normal;
        end.gradient.spread = start.gradient.spread;
        end.gradient.interpolation = start.gradient.interpolation;
        // Each stop record holds the start ratio and colour, then the end ratio and colour.
        for (int i = 0; i < (head & 0x0f); ++i) {
            GradientStop a;
            a.ratio = in.u8();
            a.color = in.rgba();
            GradientStop b;
            b.ratio = in.u8();
            b.color = in.rgba();
            start.gradient.stops.push_back(a);
            end.gradient.stops.push_back(b);
        }
        if (type == 0x13) {
            start.gradient.focalPoint = std::clamp(in.fixed8(), -1.0, 1.0);
            end.gradient.focalPoint = std::clamp(in.fixed8(), -1.0, 1.0);
        }
        break;
    }
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        start.kind = end.kind = FillKind::Bitmap;
        start.bitmapId = end.bitmapId = in.u16();
        start.matrix = in.matrix();
        end.matrix = in.matrix();
        // 0x40 and 0x42 repeat and 0x41 and 0x43 clip; 0x40 and 0x41 are smoothed, and 0x42 and
        // 0x43 are not.
        start.repeating = end.repeating = type == 0x40 || type == 0x42;
        start.smoothed = end.smoothed = type == 0x40 || type == 0x41;
        break;
    default:
        in.fail("unknown morph fill style type " + std::to_string(type));
    }
    return {start, end};
}

// DefineMorphShape lines are just two widths and two colours. DefineMorphShape2 adds cap, join,
// scale and fill flags, which are read once and copied into both ends.
std::pair<LineStyle, LineStyle> readMorphLine(BitReader& in, int tagCode) {
    LineStyle start;
    LineStyle end;
    start.width = in.u16();
    end.width = in.u16();
    if (tagCode != code::DefineMorphShape2) {
        start.color = in.rgba();
        end.color = in.rgba();
        return {start, end};
    }
    // Two-bit cap and join values above 2 are read as 2.
    start.startCap = static_cast<CapStyle>(std::min<std::uint32_t>(in.ub(2), 2));
    start.join = static_cast<JoinStyle>(std::min<std::uint32_t>(in.ub(2), 2));
    const bool hasFill = in.flag();
    start.noHScale = in.flag();
    start.noVScale = in.flag();
    start.pixelHinting = in.flag();
    in.ub(5);
    start.noClose = in.flag();
    start.endCap = static_cast<CapStyle>(std::min<std::uint32_t>(in.ub(2), 2));
    if (start.join == JoinStyle::Miter) {
        start.miterLimit = in.fixed8();
    }
    // The end line copies every start field and then restores its own width. With a fill, each
    // end's colour is taken from its fill's colour field, which only a solid fill sets.
    if (hasFill) {
        auto [a, b] = readMorphFill(in);
        start.color = a.color;
        start.fill = std::move(a);
        const std::uint16_t width = end.width;
        end = start;
        end.width = width;
        end.color = b.color;
        end.fill = std::move(b);
    } else {
        start.color = in.rgba();
        const Rgba color = in.rgba();
        const std::uint16_t width = end.width;
        end = start;
        end.width = width;
        end.color = color;
    }
    return {start, end};
}

// Blends two bytes and rounds to the nearest value. For example, 0 and 255 at t = 0.5 give 127.5,
// which rounds to 128.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
    return static_cast<std::uint8_t>(std::lround(lerp(a, b, t)));
}

Rgba mix(Rgba a, Rgba b, double t) {
    return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t), mix(a.a, b.a, t)};
}

Matrix mix(const Matrix& a, const Matrix& b, double t) {
    return {lerp(a.a, b.a, t), lerp(a.b, b.b, t), lerp(a.c, b.c, t),
            lerp(a.d, b.d, t), lerp(a.tx, b.tx, t), lerp(a.ty, b.ty, t)};
}

// Points are rounded to whole twips after blending.
Point mix(Point a, Point b, double t) {
    return {static_cast<std::int32_t>(std::lround(lerp(a.x, b.x, t))),
            static_cast<std::int32_t>(std::lround(lerp(a.y, b.y, t)))};
}

// Starts from the start style, so kind, bitmap id and flags come from it. Colour, matrix, focal
// point and the stops that both sides have are blended; extra stops keep their start values.
FillStyle mix(const FillStyle& a, const FillStyle& b, double t) {
    FillStyle out = a;
    out.color = mix(a.color, b.color, t);
    out.matrix = mix(a.matrix, b.matrix, t);
    out.gradient.focalPoint = lerp(a.gradient.focalPoint, b.gradient.focalPoint, t);
    for (std::size_t i = 0; i < out.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        out.gradient.stops[i].ratio = mix(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t);
        out.gradient.stops[i].color = mix(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return out;
}

}  // namespace

// Reads the start and end bounds, the paired styles and then the two edge lists, which follow one
// another in the tag.
MorphShape readMorphShape(BitReader& in, int tagCode) {
    MorphShape morph;
    morph.startBounds = in.rect();
    morph.endBounds = in.rect();
    // DefineMorphShape2 adds two more rectangles and a flags byte, which are read and dropped.
    if (tagCode == code::DefineMorphShape2) {
        in.rect();
        in.rect();
        in.u8();
    }
    in.u32();  // offset of the end edges: they follow the start edges directly
    StyleGroup start;
    StyleGroup end;
    const std::size_t fills = styleCount(in);
    for (std::size_t i = 0; i < fills; ++i) {
        auto [a, b] = readMorphFill(in);
        start.fills.push_back(std::move(a));
        end.fills.push_back(std::move(b));
    }
    const std::size_t lines = styleCount(in);
    for (std::size_t i = 0; i < lines; ++i) {
        auto [a, b] = readMorphLine(in, tagCode);
        start.lines.push_back(std::move(a));
        end.lines.push_back(std::move(b));
    }
    morph.start.bounds = morph.startBounds;
    morph.end.bounds = morph.endBounds;
    morph.start.groups.push_back(std::move(start));
    // The start records go into the single group that holds the start styles. The end records get
    // the style counts read above through their hooks.
    ShapeRecordHooks startHooks;
    startHooks.allowNewStyles = false;
    // Morph styles carry RGBA colours, as DefineShape3 styles do.
    readShapeRecords(in, code::DefineShape3, morph.start.groups, startHooks);

    ShapeRecordHooks endHooks;
    endHooks.allowNewStyles = false;
    endHooks.styleCounts = true;
    endHooks.fillCount = fills;
    endHooks.lineCount = lines;
    // If the start records used up the tag, the end list stays empty, and so does the end shape's
    // edge list. interpolate then yields no edges.
    std::vector<StyleGroup> endGroups{StyleGroup{}};
    if (!in.atEnd()) {
        readShapeRecords(in, code::DefineShape3, endGroups, endHooks);
    }
    // The end edges take the styles of the start edges they pair with.
    auto& endEdges = endGroups.front().edges;
    const auto& startEdges = morph.start.groups.front().edges;
    // Surplus end edges are dropped. For example, 10 start edges and 12 end edges leave 10 end
    // edges; with 8 end edges, only 8 pairs exist for interpolate.
    endEdges.resize(std::min(endEdges.size(), startEdges.size()));
    for (std::size_t i = 0; i < endEdges.size(); ++i) {
        endEdges[i].fill0 = startEdges[i].fill0;
        endEdges[i].fill1 = startEdges[i].fill1;
        endEdges[i].line = startEdges[i].line;
    }
    // The end group holds the end styles read above, together with these edges.
    end.edges = std::move(endEdges);
    morph.end.groups.push_back(std::move(end));
    return morph;
}

// A ratio of 1.5 is treated as 1, so the result is the end shape. The bounds are cut toward zero,
// not rounded as points are.
Shape interpolate(const MorphShape& morph, double ratio) {
    const double t = std::clamp(ratio, 0.0, 1.0);
    Shape out;
    out.bounds = {static_cast<std::int32_t>(lerp(morph.startBounds.xMin, morph.endBounds.xMin, t)),
                  static_cast<std::int32_t>(lerp(morph.startBounds.xMax, morph.endBounds.xMax, t)),
                  static_cast<std::int32_t>(lerp(morph.startBounds.yMin, morph.endBounds.yMin, t)),
                  static_cast<std::int32_t>(lerp(morph.startBounds.yMax, morph.endBounds.yMax, t))};
    // Without a group on either side, only the bounds are blended.
    if (morph.start.groups.empty() || morph.end.groups.empty()) {
        return out;
    }
    const StyleGroup& a = morph.start.groups.front();
    const StyleGroup& b = morph.end.groups.front();
    StyleGroup g;
    for (std::size_t i = 0; i < a.fills.size() && i < b.fills.size(); ++i) {
        g.fills.push_back(mix(a.fills[i], b.fills[i], t));
    }
    for (std::size_t i = 0; i < a.lines.size() && i < b.lines.size(); ++i) {
        LineStyle line = a.lines[i];
        // The width is rounded after blending. A line's fill is blended only when both ends have
        // one; otherwise the start line's fill is kept.
        line.width = static_cast<std::uint16_t>(std::lround(lerp(a.lines[i].width, b.lines[i].width, t)));
        line.color = mix(a.lines[i].color, b.lines[i].color, t);
        if (a.lines[i].fill && b.lines[i].fill) {
            line.fill = mix(*a.lines[i].fill, *b.lines[i].fill, t);
        }
        g.lines.push_back(std::move(line));
    }
    // Edges pair up by index. Each blended edge keeps the start edge's style indices.
    const std::size_t edges = std::min(a.edges.size(), b.edges.size());
    for (std::size_t i = 0; i < edges; ++i) {
        const Edge& s = a.edges[i];
        const Edge& e = b.edges[i];
        Edge m = s;
        m.from = mix(s.from, e.from, t);
        m.to = mix(s.to, e.to, t);
        // A straight edge paired with a curve bends through its midpoint.
        const auto control = [](const Edge& x) {
            const auto mid = [](std::int32_t a, std::int32_t b) {
                return static_cast<std::int32_t>((std::int64_t{a} + b) / 2);
            };
            return x.curved ? x.control : Point{mid(x.from.x, x.to.x), mid(x.from.y, x.to.y)};
        };
        m.curved = s.curved || e.curved;
        // Straight from (0,0) to (100,0), paired with a curve whose control is (50,40), gives a
        // control of (50,20) at t = 0.5. Two straight edges stay straight, with the control set to
        // the end point.
        m.control = m.curved ? mix(control(s), control(e), t) : m.to;
        g.edges.push_back(m);
    }
    out.groups.push_back(std::move(g));
    return out;
}

}  // namespace lumigrab::swf
