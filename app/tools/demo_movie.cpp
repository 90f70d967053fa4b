/*
 * Builds a 48-frame, 550 x 400 demo movie at 24 frames a second with SwfWriter. It has a sky-blue
 * background, a green strip at the bottom, a yellow 32-corner circle, a brown pentagon and a red
 * box. Each shape is encoded as a closed polygon with one solid colour. The first frame defines
 * and places all four shapes, and each later frame only moves the box at depth 4 further to the
 * right.
 */
#include "demo_movie.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace lumigrab::demo {
namespace {

using testing::BitWriter;
using testing::ByteVector;
using testing::Bytes;
using Point = std::pair<std::int32_t, std::int32_t>;

struct Colour {
    std::uint8_t r, g, b;
};

// DefineShape of one closed polygon (twips, clockwise on screen) in one solid colour.
ByteVector polygonShape(std::uint16_t id, const std::vector<Point>& points, Colour colour)
{
    // The bounds start at the first point, so the point list must not be empty.
    std::int32_t xMin = points.front().first, xMax = xMin, yMin = points.front().second, yMax = yMin;
    for (const auto& [x, y] : points) {
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    Bytes body;
    body.u16(id).rect(xMin, xMax, yMin, yMax);
    // One fill style, type 0x00 (solid), in the given colour.
    body.u8(1).u8(0x00).rgb(colour.r, colour.g, colour.b);  // one solid fill
    body.u8(0);                                              // no lines

    BitWriter records;
    // Fill index 1 fits in one bit, and with no line styles the line index needs no bits.
    records.ub(4, 1).ub(4, 0);  // fill and line index widths
    const auto [x0, y0] = points.front();
    const unsigned moveBits = std::max(BitWriter::signedBits(x0), BitWriter::signedBits(y0));
    // Style-change record: flag 0 for a non-edge, flags 00101 set FillStyle1 and MoveTo, then the
    // five-bit size, the start point, and fill index 1 in one bit.
    records.ub(1, 0).ub(5, 0b00101).ub(5, moveBits).sb(moveBits, x0).sb(moveBits, y0).ub(1, 1);
    // The loop runs up to points.size() inclusive: for a square, i = 4 draws the edge from point 3
    // back to point 0 (4 % 4), which closes the polygon.
    for (std::size_t i = 1; i <= points.size(); ++i) {
        const Point& from = points[i - 1];
        const Point& to = points[i % points.size()];
        const std::int32_t dx = to.first - from.first;
        const std::int32_t dy = to.second - from.second;
        // Straight edges store their size as bits - 2 in four bits, so at least 2 bits are always
        // used.
        const unsigned bits = std::max({BitWriter::signedBits(dx), BitWriter::signedBits(dy), 2u});
        // Edge flag 1, straight flag 1, the size, then general-line flag 1, so both dx and dy are
        // written.
        records.ub(1, 1).ub(1, 1).ub(4, bits - 2).ub(1, 1).sb(bits, dx).sb(bits, dy);
    }
    // A non-edge record with all five flags clear ends the shape.
    records.ub(1, 0).ub(5, 0);  // end of shape
    body.bits(records);
    return body;
}

std::vector<Point> circle(std::int32_t radius, int corners)
{
    std::vector<Point> points;
    for (int i = 0; i < corners; ++i) {
        // Corners are spaced evenly from angle 0; with y growing downwards on screen, increasing
        // angles run clockwise.
        const double angle = 2.0 * std::numbers::pi * i / corners;
        points.emplace_back(static_cast<std::int32_t>(std::lround(radius * std::cos(angle))),
                            static_cast<std::int32_t>(std::lround(radius * std::sin(angle))));
    }
    return points;
}

ByteVector place(std::uint16_t depth, std::uint16_t id, std::int32_t x, std::int32_t y)
{
    // PlaceObject2 flags 0x06 mean a character id (0x02) and a matrix (0x04) follow.
    return Bytes().u8(0x06).u16(depth).u16(id).matrix(x, y);
}

ByteVector moveTo(std::uint16_t depth, std::int32_t x, std::int32_t y)
{
    // Flags 0x05 mean move (0x01) plus matrix: the object already at this depth is moved, not
    // replaced.
    return Bytes().u8(0x05).u16(depth).matrix(x, y);
}

}  // namespace

testing::SwfWriter demoMovie()
{
    namespace tags = testing::tags;
    constexpr int kFrames = 48;
    testing::SwfWriter movie;
    movie.version(10).frameSize(0, 11000, 0, 8000).frameRate(24.0).frameCount(kFrames);
    movie.tag(tags::SetBackgroundColor, Bytes().rgb(0x87, 0xce, 0xeb));
    movie.tag(tags::DefineShape, polygonShape(1, {{0, 0}, {11000, 0}, {11000, 2200}, {0, 2200}}, {0x4c, 0xa0, 0x3c}));
    movie.tag(tags::DefineShape, polygonShape(2, circle(900, 32), {0xff, 0xd8, 0x30}));
    movie.tag(tags::DefineShape,
              polygonShape(3, {{-600, -400}, {600, -400}, {600, 400}, {-600, 400}}, {0xd0, 0x30, 0x20}));
    movie.tag(tags::DefineShape,
              polygonShape(4, {{0, -1500}, {1300, -500}, {1300, 1000}, {-1300, 1000}, {-1300, -500}},
                           {0x70, 0x50, 0x40}));
    // The 2200-twip ground strip placed at y 5800 reaches the stage's bottom edge at 8000.
    movie.tag(tags::PlaceObject2, place(1, 1, 0, 5800));
    movie.tag(tags::PlaceObject2, place(2, 2, 9000, 1500));
    movie.tag(tags::PlaceObject2, place(3, 4, 2600, 4800));
    // The box gets depth 4, above the pentagon at depth 3, so it is drawn over the pentagon where
    // they overlap.
    movie.tag(tags::PlaceObject2, place(4, 3, 1000, 6400));
    movie.showFrame();
    for (int frame = 1; frame < kFrames; ++frame) {
        // The box slides from x 1000 to 10000 twips: frame 47 gives 1000 + 47 * 9000 / 47 = 10000,
        // and frame 1 gives 1000 + 191 = 1191 after integer division.
        movie.tag(tags::PlaceObject2, moveTo(4, 1000 + frame * 9000 / (kFrames - 1), 6400));
        movie.showFrame();
    }
    movie.end();
    return movie;
}

}  // namespace lumigrab::demo
