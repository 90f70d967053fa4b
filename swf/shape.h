// Shapes as a movie defines them: fill and line styles and the edge records that use them.
#pragma once

#include "geometry.h"
#include "movie.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lumigrab::swf {

enum class SpreadMode : std::uint8_t { Pad, Reflect, Repeat };
enum class InterpolationMode : std::uint8_t { Normal, LinearRgb };

struct GradientStop {
    std::uint8_t ratio = 0;
    Rgba color;
};

struct Gradient {
    SpreadMode spread = SpreadMode::Pad;
    InterpolationMode interpolation = InterpolationMode::Normal;
    std::vector<GradientStop> stops;
    double focalPoint = 0.0;  // -1..1 along the x axis, focal radial gradients only
};

enum class FillKind : std::uint8_t { Solid, LinearGradient, RadialGradient, FocalRadialGradient, Bitmap };

struct FillStyle {
    FillKind kind = FillKind::Solid;
    Rgba color;            // Solid
    Matrix matrix;         // gradient square or bitmap pixels to shape space
    Gradient gradient;     // gradients
    std::uint16_t bitmapId = 0;
    bool repeating = false;  // bitmap: tiled, else clamped at the edges
    bool smoothed = false;   // bitmap: filtered, else nearest pixel
};

enum class CapStyle : std::uint8_t { Round, None, Square };
enum class JoinStyle : std::uint8_t { Round, Bevel, Miter };

struct LineStyle {
    std::uint16_t width = 0;  // twips
    Rgba color;
    CapStyle startCap = CapStyle::Round;
    CapStyle endCap = CapStyle::Round;
    JoinStyle join = JoinStyle::Round;
    double miterLimit = 3.0;
    bool noHScale = false;
    bool noVScale = false;
    bool pixelHinting = false;
    bool noClose = false;
    std::optional<FillStyle> fill;  // filled strokes of LineStyle2
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// One edge, already resolved to absolute coordinates and the styles in force. Style indices
// are 1-based into the style group's lists; 0 means none.
struct Edge {
    Point from;
    Point control;  // equals `to` for straight edges
    Point to;
    bool curved = false;
    std::uint16_t fill0 = 0;
    std::uint16_t fill1 = 0;
    std::uint16_t line = 0;
};

// Styles and the edges that use them; a shape starts a new group each time it brings new
// styles, and groups are drawn in order.
struct StyleGroup {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
    std::vector<Edge> edges;
};

struct Shape {
    Rect bounds;
    bool nonZeroWinding = false;  // DefineShape4 flag; even-odd otherwise
    std::vector<StyleGroup> groups;
};

// Two shapes with the same edges, interpolated by the ratio of the placement.
struct MorphShape {
    Rect startBounds;
    Rect endBounds;
    Shape start;  // styles at ratio 0
    Shape end;    // the same groups, styles and edge count, at ratio 1
};

// The morph at `ratio` in 0..1.
Shape interpolate(const MorphShape& morph, double ratio);

}  // namespace lumigrab::swf
