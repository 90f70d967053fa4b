/*
 * Builds small movie files for the batch tests from hand-packed shape records and tags.
 * PathRecords collects the bit-packed records of one filled closed path, and shape wraps them with
 * an id, bounds from the origin and one solid colour into a DefineShape body. squareMovie and
 * discMovie each set a background, define shape 1, show an empty frame 0 and then place the shape
 * for frame 1. Coordinates are in twips, twenty to a pixel, as discMovie's scaling shows.
 */
#include "fixture_movies.h"

#include <algorithm>

namespace lumigrab::batch::testing {
namespace {

using lumigrab::testing::BitWriter;
using lumigrab::testing::Bytes;
using lumigrab::testing::ByteVector;
using lumigrab::testing::SwfWriter;
namespace tags = lumigrab::testing::tags;

// Splits a 0xRRGGBB value into its three bytes and ignores the top byte; for example, 0x0000FF
// writes 0, 0, 255.
Bytes& rgbOf(Bytes& bytes, std::uint32_t colour)
{
    return bytes.rgb(static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                     static_cast<std::uint8_t>(colour));
}

// Shape records of a closed path: moves to (x, y), then draws the given edges with fill 1.
class PathRecords {
public:
    PathRecords(std::int32_t x, std::int32_t y)
    {
        records_.ub(4, 1).ub(4, 0);  // one fill bit, no line bits
        // Both start coordinates share one field width, so it must be wide enough for the larger
        // of the two.
        const unsigned bits = std::max(BitWriter::signedBits(x), BitWriter::signedBits(y));
        records_.ub(6, 0b000101).ub(5, bits).sb(bits, x).sb(bits, y).ub(1, 1);
    }
    PathRecords& line(bool vertical, std::int32_t delta)
    {
        // The width is kept at 2 or more because the record stores bits - 2 in four bits, which
        // cannot go below zero.
        const unsigned bits = std::max(2u, BitWriter::signedBits(delta));
        records_.ub(2, 0b11).ub(4, bits - 2).ub(1, 0).ub(1, vertical ? 1 : 0).sb(bits, delta);
        return *this;
    }
    PathRecords& curve(std::int32_t cx, std::int32_t cy, std::int32_t ax, std::int32_t ay)
    {
        unsigned bits = 2;
        for (const std::int32_t v : {cx, cy, ax, ay})
            bits = std::max(bits, BitWriter::signedBits(v));
        records_.ub(2, 0b10).ub(4, bits - 2).sb(bits, cx).sb(bits, cy).sb(bits, ax).sb(bits, ay);
        return *this;
    }
    const BitWriter& end()
    {
        // Six zero bits end the record list. The writer is returned by reference, so it lives only
        // as long as this object.
        records_.ub(6, 0);
        return records_;
    }

private:
    BitWriter records_;
};

ByteVector shape(std::uint16_t id, std::int32_t xMax, std::int32_t yMax, std::uint32_t colour,
                 PathRecords& path)
{
    Bytes body;
    // The bounds start at the origin, so callers pass the frame's own extent and keep the path
    // inside it.
    body.u16(id).rect(0, xMax, 0, yMax).u8(1).u8(0);
    rgbOf(body, colour).u8(0).bits(path.end());
    return body;
}

}  // namespace

ByteVector squareMovie()
{
    // Each edge is relative to the last point, and the four deltas sum to zero, so the 1000-twip
    // (50 px) square closes back at the origin.
    PathRecords square(0, 0);
    square.line(false, 1000).line(true, 1000).line(false, -1000).line(true, -1000);
    SwfWriter w;
    w.frameSize(0, 2000, 0, 1000)
        .tag(tags::SetBackgroundColor, Bytes().rgb(255, 0, 0))
        .tag(tags::DefineShape, shape(1, 1000, 1000, 0x0000FF, square))
        .showFrame()
        .tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0))
        .showFrame()
        .end();
    return w.fws();
}

ByteVector discMovie(int width, int height, std::uint32_t background, std::uint32_t disc)
{
    const std::int32_t w = width * 20;
    const std::int32_t h = height * 20;
    // The radius is a third of the shorter side. For 320 x 240: w = 6400, h = 4800, r = 1600 twips
    // (80 px), centred at (3200, 2400).
    const std::int32_t r = std::min(w, h) / 3;
    const std::int32_t cx = w / 2;
    const std::int32_t cy = h / 2;
    // Four quadratic arcs through the disc's extreme points.
    PathRecords path(cx + r, cy);
    // The path starts at the rightmost point. Each curve gives a control delta and then an anchor
    // delta, so the first runs via (cx+r, cy+r) to (cx, cy+r). The x and y deltas of all four
    // cancel, which closes the disc.
    path.curve(0, r, -r, 0).curve(-r, 0, 0, -r).curve(0, -r, r, 0).curve(r, 0, 0, r);
    Bytes bg;
    SwfWriter movie;
    movie.frameSize(0, w, 0, h)
        .tag(tags::SetBackgroundColor, rgbOf(bg, background))
        .tag(tags::DefineShape, shape(1, w, h, disc, path))
        .showFrame()
        .tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0))
        .showFrame()
        .end();
    return movie.fws();
}

}  // namespace lumigrab::batch::testing
