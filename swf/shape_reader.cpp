/*
 * Reads shape definitions. readShape takes the bounds, and for DefineShape4 the edge bounds and
 * winding flag, then the first style group, and then hands over to readShapeRecords. That loop
 * walks bit-packed edge and style-change records. It moves a pen to turn relative deltas into
 * absolute Edge points and stamps each edge with the fill and line indices in force. A new-styles
 * record reads fresh style lists into a new group and resets the indices, so later indices count
 * into that group.
 */
#include "shape_records.h"
#include "limits.h"
#include "tag_codes.h"
#include "tag_readers.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace lumigrab::swf {
namespace {

// Coordinates of hostile shapes may run past the int32 range; they stop at its ends.
std::int32_t offset(std::int32_t from, std::int32_t delta) {
    // The sum is taken in 64 bits so it cannot wrap: INT32_MAX plus 10 stays at INT32_MAX.
    const std::int64_t v = std::int64_t{from} + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Only DefineShape and DefineShape2 store RGB colours; the other shape tags add alpha.
bool hasAlpha(int shapeTag) { return shapeTag != code::DefineShape && shapeTag != code::DefineShape2; }

// A count of 0xff means a 16-bit count follows, except in DefineShape, where 255 is the count
// itself.
std::size_t styleCount(BitReader& in, int shapeTag) {
    std::size_t count = in.u8();
    if (count == 0xff && shapeTag != code::DefineShape) {
        count = in.u16();
    }
    return count;
}

LineStyle readLineStyle(BitReader& in, int shapeTag) {
    LineStyle style;
    style.width = in.u16();
    // Only DefineShape4 uses the extended layout; earlier tags have just a width and a colour.
    if (shapeTag != code::DefineShape4) {
        style.color = hasAlpha(shapeTag) ? in.rgba() : in.rgb();
        return style;
    }
    // A two-bit field may hold 3, which no enumerator matches, so values are clamped to 2.
    style.startCap = static_cast<CapStyle>(std::min<std::uint32_t>(in.ub(2), 2));
    style.join = static_cast<JoinStyle>(std::min<std::uint32_t>(in.ub(2), 2));
    const bool hasFill = in.flag();
    style.noHScale = in.flag();
    style.noVScale = in.flag();
    style.pixelHinting = in.flag();
    // Five bits between pixel hinting and noClose are skipped.
    in.ub(5);
    style.noClose = in.flag();
    style.endCap = static_cast<CapStyle>(std::min<std::uint32_t>(in.ub(2), 2));
    // The miter limit is present only for miter joins.
    if (style.join == JoinStyle::Miter) {
        style.miterLimit = in.fixed8();
    }
    // A filled stroke takes its color from the fill, which sets one only for a solid fill;
    // gradient and bitmap fills leave the default.
    if (hasFill) {
        style.fill = readFillStyle(in, shapeTag);
        style.color = style.fill->color;
    } else {
        style.color = in.rgba();
    }
    return style;
}

}  // namespace

Gradient readGradient(BitReader& in, int shapeTag, bool focal) {
    Gradient g;
    const auto spread = in.ub(2);
    // Spread 3 is treated as Pad, and interpolation values other than 1 as Normal.
    g.spread = spread == 1 ? SpreadMode::Reflect : spread == 2 ? SpreadMode::Repeat : SpreadMode::Pad;
    g.interpolation = in.ub(2) == 1 ? InterpolationMode::LinearRgb : InterpolationMode::Normal;
    // Four bits allow at most 15 stops.
    const auto count = in.ub(4);
    for (std::uint32_t i = 0; i < count; ++i) {
        GradientStop stop;
        stop.ratio = in.u8();
        stop.color = hasAlpha(shapeTag) ? in.rgba() : in.rgb();
        g.stops.push_back(stop);
    }
    if (focal) {
        // Clamped so that any fixed value keeps the focal point within -1..1.
        g.focalPoint = std::clamp(in.fixed8(), -1.0, 1.0);
    }
    return g;
}

FillStyle readFillStyle(BitReader& in, int shapeTag) {
    FillStyle style;
    const std::uint8_t type = in.u8();
    switch (type) {
    case 0x00:
        style.kind = FillKind::Solid;
        style.color = hasAlpha(shapeTag) ? in.rgba() : in.rgb();
        break;
    // 0x10 is linear, 0x12 radial and 0x13 focal radial, the only one that carries a focal point.
    case 0x10:
    case 0x12:
    case 0x13:
        style.kind = type == 0x10   ? FillKind::LinearGradient
                     : type == 0x12 ? FillKind::RadialGradient
                                    : FillKind::FocalRadialGradient;
        style.matrix = in.matrix();
        style.gradient = readGradient(in, shapeTag, type == 0x13);
        break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
        style.kind = FillKind::Bitmap;
        style.bitmapId = in.u16();
        style.matrix = in.matrix();
        // 0x40 is repeating and smoothed, 0x41 clamped and smoothed, 0x42 repeating and nearest,
        // 0x43 clamped and nearest.
        style.repeating = type == 0x40 || type == 0x42;
        style.smoothed = type == 0x40 || type == 0x41;
        break;
    default:
        in.fail("unknown fill style type " + std::to_string(type));
    }
    return style;
}

// Fill styles come first, then line styles, each with its own count.
void readStyleArrays(BitReader& in, int shapeTag, StyleGroup& group) {
    const std::size_t fills = styleCount(in, shapeTag);
    for (std::size_t i = 0; i < fills; ++i) {
        group.fills.push_back(readFillStyle(in, shapeTag));
    }
    const std::size_t lines = styleCount(in, shapeTag);
    for (std::size_t i = 0; i < lines; ++i) {
        group.lines.push_back(readLineStyle(in, shapeTag));
    }
}

void readShapeRecords(BitReader& in, int shapeTag, std::vector<StyleGroup>& groups,
                      const ShapeRecordHooks& hooks) {
    // Records start on a byte boundary. fillBits and lineBits size the style indices of change
    // records until a new-styles record replaces them.
    in.align();
    unsigned fillBits = in.ub(4);
    unsigned lineBits = in.ub(4);
    // Gives the edges a group even when the caller passes none.
    if (groups.empty()) {
        groups.emplace_back();
    }
    Point pen;
    std::uint16_t fill0 = 0;
    std::uint16_t fill1 = 0;
    std::uint16_t line = 0;
    std::size_t records = 0;
    // Index 0 passes through as no style; with 2 fills, index 2 is kept and index 3 becomes 0.
    const auto pick = [&](std::uint32_t index, std::size_t count) {
        // An index past the list is drawn as no style, as players do.
        return static_cast<std::uint16_t>(index <= count ? index : 0);
    };
    while (true) {
        // Every record counts, the end record included, which bounds the work on records that
        // never end.
        if (++records > kMaxShapeRecords) {
            in.fail("more than " + std::to_string(kMaxShapeRecords) + " shape records (limit)");
        }
        if (in.flag()) {
            Edge e;
            e.from = pen;
            e.fill0 = fill0;
            e.fill1 = fill1;
            e.line = line;
            const bool straight = in.flag();
            // The stored bit count is two less than the width, so 0 means 2-bit deltas.
            const unsigned bits = in.ub(4) + 2;
            if (straight) {
                std::int32_t dx = 0;
                std::int32_t dy = 0;
                // A general line has both deltas; otherwise a flag chooses a vertical line (dy
                // only) or a horizontal one (dx only).
                if (in.flag()) {
                    dx = in.sb(bits);
                    dy = in.sb(bits);
                } else if (in.flag()) {
                    dy = in.sb(bits);
                } else {
                    dx = in.sb(bits);
                }
                e.to = {offset(pen.x, dx), offset(pen.y, dy)};
                e.control = e.to;
            } else {
                // The control point is relative to the pen, and the anchor relative to the control
                // point.
                const std::int32_t cdx = in.sb(bits);
                const std::int32_t cdy = in.sb(bits);
                const std::int32_t adx = in.sb(bits);
                const std::int32_t ady = in.sb(bits);
                e.control = {offset(pen.x, cdx), offset(pen.y, cdy)};
                e.to = {offset(e.control.x, adx), offset(e.control.y, ady)};
                e.curved = true;
            }
            // Edges chain: the next edge starts where this one ends.
            pen = e.to;
            groups.back().edges.push_back(e);
            continue;
        }
        const bool newStyles = in.flag();
        const bool lineChange = in.flag();
        const bool fill1Change = in.flag();
        const bool fill0Change = in.flag();
        const bool moveTo = in.flag();
        // A style-change record with all five flags clear is the end record.
        if (!newStyles && !lineChange && !fill1Change && !fill0Change && !moveTo) {
            return;
        }
        // MoveTo is absolute, not relative to the pen, and uses its own 5-bit width.
        if (moveTo) {
            const unsigned bits = in.ub(5);
            pen.x = in.sb(bits);
            pen.y = in.sb(bits);
        }
        // The indices are read before any new styles, so they use the old bit widths.
        const std::uint32_t f0 = fill0Change ? in.ub(fillBits) : 0;
        const std::uint32_t f1 = fill1Change ? in.ub(fillBits) : 0;
        const std::uint32_t l = lineChange ? in.ub(lineBits) : 0;
        // When new styles are refused the flag is ignored and no style arrays are read. Otherwise
        // the indices reset to 0 first, so the changed indices below apply to the new group.
        if (newStyles && hooks.allowNewStyles) {
            StyleGroup next;
            readStyleArrays(in, shapeTag, next);
            fillBits = in.ub(4);
            lineBits = in.ub(4);
            groups.push_back(std::move(next));
            fill0 = fill1 = line = 0;
        }
        const StyleGroup& group = groups.back();
        // Morph end shapes have no styles of their own, so the caller supplies the start shape's
        // counts.
        const std::size_t fillCount = hooks.styleCounts ? hooks.fillCount : group.fills.size();
        const std::size_t lineCount = hooks.styleCounts ? hooks.lineCount : group.lines.size();
        if (fill0Change) {
            fill0 = pick(f0, fillCount);
        }
        if (fill1Change) {
            fill1 = pick(f1, fillCount);
        }
        if (lineChange) {
            line = pick(l, lineCount);
        }
    }
}

Shape readShape(BitReader& in, int tagCode) {
    Shape shape;
    shape.bounds = in.rect();
    // The edge bounds are read only to skip them; flag 0x04 selects nonzero winding.
    if (tagCode == code::DefineShape4) {
        in.rect();  // edge bounds
        const std::uint8_t flags = in.u8();
        shape.nonZeroWinding = (flags & 0x04) != 0;
    }
    StyleGroup first;
    readStyleArrays(in, tagCode, first);
    shape.groups.push_back(std::move(first));
    readShapeRecords(in, tagCode, shape.groups, {});
    return shape;
}

}  // namespace lumigrab::swf
