/*
 * Checks how readMovie decodes DefineShape and DefineMorphShape tags built with ShapeBody. Style
 * lists belong to a group, and edges keep absolute points with fill and line indices that count
 * from 1, so 0 means none. A morph shape holds a start form and an end form, and interpolate
 * blends them by a ratio from 0 to 1. A shape whose records run short or whose fill type is
 * unknown is left undefined.
 */
#include "swf/movie_data.h"

#include "swf_shapes.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <variant>

namespace lumigrab::swf {
namespace {

using testing::Bytes;
using testing::ShapeBody;
using testing::SwfWriter;
namespace tags = testing::tags;

// Wraps one tag in a 2000 by 2000 movie with a single frame and reads it back, so each test only
// has to build the tag body.
std::shared_ptr<const Movie> movieWith(std::uint16_t code, const testing::ByteVector& body) {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(code, body).showFrame().end();
    return readMovie(w.fws());
}

TEST(ShapeReader, EdgesCarryAbsolutePointsAndTheirStyles) {
    ShapeBody s;
    const auto red = s.fill(Bytes().u8(0x00).rgba(255, 0, 0, 128));
    const auto pen = s.line(Bytes().u16(40).rgba(0, 0, 255, 255));
    // The move to (100,100) starts the first edge. lineTo and curveTo each add an edge whose from
    // point is the previous edge's to point.
    s.fill1(red).lineStyle(pen).moveTo(100, 100).lineTo(300, 100).curveTo(400, 200, 300, 300);
    const auto movie = movieWith(tags::DefineShape3, s.body(1, 0, 400, 0, 300));
    const auto& shape = std::get<Shape>(*movie->find(1));
    ASSERT_EQ(shape.groups.size(), 1U);
    const StyleGroup& g = shape.groups[0];
    EXPECT_EQ(g.fills.at(0).color, (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(g.lines.at(0).width, 40);
    ASSERT_EQ(g.edges.size(), 2U);
    EXPECT_EQ(g.edges[0].from, (Point{100, 100}));
    EXPECT_EQ(g.edges[0].to, (Point{300, 100}));
    EXPECT_FALSE(g.edges[0].curved);
    EXPECT_EQ(g.edges[1].control, (Point{400, 200}));
    EXPECT_EQ(g.edges[1].to, (Point{300, 300}));
    EXPECT_TRUE(g.edges[1].curved);
    // Style indices on edges count from 1, so fill1 1 names fills[0], the red fill.
    EXPECT_EQ(g.edges[1].fill1, 1);
    EXPECT_EQ(g.edges[1].line, 1);
}

TEST(ShapeReader, GradientAndBitmapFills) {
    ShapeBody s;
    // Type 0x13 is a focal radial gradient. In 0b01'00'0010 the top two bits give Reflect and the
    // low four give the two stops, and fixed8 -0.5 then sets the focal point.
    s.fill(Bytes().u8(0x13).matrix(10, 20, 0.5, 0.5).u8(0b01'00'0010).u8(0).rgba(1, 2, 3, 4).u8(255).rgba(5, 6, 7, 8).fixed8(-0.5));
    // Type 0x42 with bitmap id 9, which reads as repeating and not smoothed.
    s.fill(Bytes().u8(0x42).u16(9).matrix(0, 0, 20, 20));
    s.fill1(1).rect(0, 0, 100, 100);
    const auto movie = movieWith(tags::DefineShape3, s.body(1, 0, 100, 0, 100));
    const auto& fills = std::get<Shape>(*movie->find(1)).groups.at(0).fills;
    ASSERT_EQ(fills.size(), 2U);
    EXPECT_EQ(fills[0].kind, FillKind::FocalRadialGradient);
    EXPECT_EQ(fills[0].gradient.spread, SpreadMode::Reflect);
    ASSERT_EQ(fills[0].gradient.stops.size(), 2U);
    EXPECT_EQ(fills[0].gradient.stops[1].ratio, 255);
    EXPECT_EQ(fills[0].gradient.stops[1].color, (Rgba{5, 6, 7, 8}));
    EXPECT_DOUBLE_EQ(fills[0].gradient.focalPoint, -0.5);
    EXPECT_DOUBLE_EQ(fills[0].matrix.a, 0.5);
    EXPECT_EQ(fills[1].kind, FillKind::Bitmap);
    EXPECT_EQ(fills[1].bitmapId, 9);
    EXPECT_TRUE(fills[1].repeating);
    EXPECT_FALSE(fills[1].smoothed);
}

TEST(ShapeReader, StyleIndicesPastTheListDrawNothingAndBrokenShapesStayUndefined) {
    ShapeBody s;
    s.fill(Bytes().u8(0x00).rgb(1, 2, 3));
    s.fill1(1).rect(0, 0, 10, 10);
    auto body = s.body(1, 0, 10, 0, 10);
    const auto movie = movieWith(tags::DefineShape, body);
    // With one fill, index 1 is in range and is kept.
    EXPECT_EQ(std::get<Shape>(*movie->find(1)).groups.at(0).edges.at(0).fill1, 1);

    ShapeBody bogus;
    bogus.fill(Bytes().u8(0x00).rgb(1, 2, 3));
    bogus.fill(Bytes().u8(0x00).rgb(1, 2, 3));
    // Two fills give 2-bit indices: 3 is past the list.
    bogus.fill1(3).rect(0, 0, 10, 10);
    const auto pastMovie = movieWith(tags::DefineShape, bogus.body(1, 0, 10, 0, 10));
    // Index 3 is out of range, so the edge gets 0 and fills nothing, and the shape itself still
    // reads.
    EXPECT_EQ(std::get<Shape>(*pastMovie->find(1)).groups.at(0).edges.at(0).fill1, 0);

    // Dropping the last three bytes cuts the shape's records, and the shape is not defined at all.
    body.resize(body.size() - 3);
    EXPECT_EQ(movieWith(tags::DefineShape, body)->find(1), nullptr);
    // Fill count 1 with fill type 0x77, which matches no known fill: the shape is left out.
    const auto unknownFill = movieWith(tags::DefineShape, Bytes().u16(1).rect(0, 0, 0, 0).u8(1).u8(0x77).data());
    EXPECT_EQ(unknownFill->find(1), nullptr);
}

TEST(MorphShapeReader, InterpolatesPointsColoursAndWidthsByRatio) {
    ShapeBody start;
    // A morph fill holds a start colour and an end colour, and a morph line a start width and an
    // end width: 20 and 60 give 40 at 0.5.
    start.fill(Bytes().u8(0x00).rgba(0, 0, 0, 255).rgba(200, 100, 0, 55));
    start.line(Bytes().u16(20).u16(60).rgba(0, 0, 0, 255).rgba(0, 0, 0, 255));
    start.fill1(1).lineStyle(1).moveTo(0, 0).lineTo(100, 0).lineTo(100, 100).lineTo(0, 0);
    ShapeBody end;
    // The end form has no styles of its own, and its edges pair one to one with the start form's
    // edges.
    end.moveTo(0, 0).lineTo(300, 0).curveTo(400, 200, 300, 300).lineTo(0, 0);
    const auto startRecords = start.records();
    Bytes body;
    body.u16(1).rect(0, 100, 0, 100).rect(0, 400, 0, 300).u32(static_cast<std::uint32_t>(startRecords.size()));
    const auto styles = start.styles();
    body.raw(styles).raw(startRecords).raw(end.records());
    const auto movie = movieWith(tags::DefineMorphShape, body);
    const auto& morph = std::get<MorphShape>(*movie->find(1));
    const Shape half = interpolate(morph, 0.5);
    ASSERT_EQ(half.groups.size(), 1U);
    const StyleGroup& g = half.groups[0];
    // Halfway between (0,0,0,255) and (200,100,0,55) is (100,50,0,155).
    EXPECT_EQ(g.fills.at(0).color, (Rgba{100, 50, 0, 155}));
    EXPECT_EQ(g.lines.at(0).width, 40);
    ASSERT_EQ(g.edges.size(), 3U);
    // The first start edge ends at (100,0) and its end partner at (300,0), so halfway it ends at
    // (200,0).
    EXPECT_EQ(g.edges[0].to, (Point{200, 0}));
    // A straight start edge paired with an end curve bends through its midpoint.
    EXPECT_TRUE(g.edges[1].curved);
    EXPECT_EQ(g.edges[1].control, (Point{(100 + 400) / 2, (50 + 200) / 2}));
    EXPECT_EQ(g.edges[1].fill1, 1);
    // At ratio 1 the result is the end form, so the curve ends at (300,300).
    EXPECT_EQ(interpolate(morph, 1.0).groups[0].edges[1].to, (Point{300, 300}));
}

}  // namespace
}  // namespace lumigrab::swf
