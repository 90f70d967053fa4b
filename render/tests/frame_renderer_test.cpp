#include "render/frame_renderer.h"
#include "player/player_error.h"
#include "render/render_error.h"

#include "swf_shapes.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace lumigrab::render {
namespace {

using testing::Bytes;
using testing::ShapeBody;
using testing::SwfWriter;
namespace tags = testing::tags;

constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kBlue = 0xff0000ff;
constexpr std::uint32_t kGreen = 0xff00ff00;

// A 100 x 100 pixel stage on a green background.
SwfWriter stage() {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    return w;
}

// Shape `id`: a solid square of `size` twips at the origin.
testing::ByteVector square(std::uint16_t id, std::int32_t size, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::uint8_t a = 255) {
    ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x00).rgba(r, g, b, a))).rect(0, 0, size, size);
    return s.body(id, 0, size, 0, size);
}

testing::ByteVector place(std::uint16_t depth, std::uint16_t id, std::int32_t x, std::int32_t y) {
    return Bytes().u8(0x06).u16(depth).u16(id).matrix(x, y);
}

codecs::Image render(const SwfWriter& w, int frame, int size = 100, Edges edges = Edges::Crisp) {
    return renderFrame(swf::readMovie(w.fws()), frame, size, size, std::nullopt, edges);
}

TEST(FrameRenderer, DrawsTheBackgroundAndAShapeWhereItIsPlaced) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, square(1, 400, 255, 0, 0)).tag(tags::PlaceObject2, place(1, 1, 200, 400));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.at(0, 0), kGreen);
    EXPECT_EQ(image.at(12, 22), kRed);
    EXPECT_EQ(image.at(9, 22), kGreen);
    EXPECT_EQ(image.at(12, 19), kGreen);
    // At twice the size the frame rectangle still fills the picture.
    EXPECT_EQ(render(w, 0, 200).at(24, 44), kRed);
}

// Crisp fills ink a pixel when its centre is inside; smooth ones cover an edge pixel in part.
TEST(FrameRenderer, FillsInkThePixelsWhoseCentresTheyCover) {
    for (const auto& [size, edgePixel] : {std::pair{214, kRed}, std::pair{206, kGreen}}) {
        SCOPED_TRACE(size);
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, square(1, size, 255, 0, 0)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
        w.showFrame().end();
        const codecs::Image image = render(w, 0);
        EXPECT_EQ(image.at(10, 5), edgePixel);
        EXPECT_EQ(image.at(5, 10), edgePixel);
        EXPECT_EQ(image.at(9, 9), kRed);
    }
}

TEST(FrameRenderer, SmoothEdgesBlendThePixelsAnEdgeCrosses) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, square(1, 210, 255, 0, 0)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
    w.showFrame().end();
    const codecs::Image image = render(w, 0, 100, Edges::Smooth);
    EXPECT_EQ(image.at(5, 5), kRed);
    const std::uint32_t edge = image.at(10, 5);
    EXPECT_NE(edge, kRed);
    EXPECT_NE(edge, kGreen);
    EXPECT_GT((edge >> 16) & 0xff, 0x40u);  // half of the pixel is red
    EXPECT_GT((edge >> 8) & 0xff, 0x10u);   // and half still shows the background
}

TEST(FrameRenderer, BackgroundOverrideAndBadSizes) {
    SwfWriter w = stage();
    w.showFrame().end();
    const auto movie = swf::readMovie(w.fws());
    EXPECT_EQ(renderFrame(movie, 0, 10, 10, swf::Rgba{0, 0, 0, 0}).at(5, 5), 0U);
    EXPECT_THROW(renderFrame(movie, 0, 0, 10), RenderError);
    EXPECT_THROW(renderFrame(movie, 0, 10, 100000), RenderError);
    EXPECT_THROW(renderFrame(movie, -1, 10, 10), player::PlayerError);
}

TEST(FrameRenderer, ColourTransformAndHigherDepthsDrawOnTop) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, square(1, 1000, 255, 0, 0));
    w.tag(tags::PlaceObject2, place(2, 1, 0, 0));
    // Depth 1 is drawn below depth 2 although placed after it; its colour turns red to blue.
    testing::BitWriter cx;
    cx.ub(1, 1).ub(1, 1).ub(4, 10).sb(10, 0).sb(10, 256).sb(10, 256).sb(10, 256).sb(10, 0).sb(10, 0).sb(10, 255).sb(10, 0);
    w.tag(tags::PlaceObject2, Bytes().u8(0x0e).u16(1).u16(1).matrix(500, 500).bits(cx));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    EXPECT_EQ(image.at(40, 40), kRed);
    EXPECT_EQ(image.at(60, 60), kBlue);
}

TEST(FrameRenderer, ClipDepthMasksTheObjectsAboveIt) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, square(1, 1000, 0, 0, 0));
    w.tag(tags::DefineShape3, square(2, 2000, 255, 0, 0));
    w.tag(tags::PlaceObject2, Bytes().u8(0x46).u16(1).u16(1).matrix(0, 0).u16(2));
    w.tag(tags::PlaceObject2, place(2, 2, 0, 0));
    w.tag(tags::PlaceObject2, place(3, 2, 1500, 1500));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    EXPECT_EQ(image.at(25, 25), kRed);   // inside the mask
    EXPECT_EQ(image.at(60, 60), kGreen); // outside the mask: depth 2 is clipped away
    EXPECT_EQ(image.at(90, 90), kRed);   // depth 3 is above the clip depth
}

TEST(FrameRenderer, EvenOddFillsLeaveHolesAndStrokesHaveWidth) {
    ShapeBody s;
    const auto fill = s.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
    const auto pen = s.line(Bytes().u16(200).rgba(0, 0, 255, 255));
    s.fill1(fill).rect(0, 0, 1600, 1600).rect(400, 400, 1200, 1200);
    s.lineStyle(pen).moveTo(0, 1800).lineTo(2000, 1800);
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, s.body(1, 0, 2000, 0, 2000)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    EXPECT_EQ(image.at(10, 10), kRed);
    EXPECT_EQ(image.at(40, 40), kGreen);
    EXPECT_EQ(image.at(50, 86), kBlue);
    EXPECT_EQ(image.at(50, 97), kGreen);
}

// Lines have hard edges too, and a line one pixel wide is moved onto the row of pixels it
// falls in rather than smeared over two.
TEST(FrameRenderer, LinesInkWholePixelRows) {
    struct Case {
        std::uint16_t width;  // twips
        std::int32_t y;       // twips
        int firstRow;
        int lastRow;
    };
    for (const Case c : {Case{40, 205, 9, 10}, Case{20, 200, 10, 10}, Case{20, 219, 10, 10}}) {
        SCOPED_TRACE(c.y);
        ShapeBody s;
        s.lineStyle(s.line(Bytes().u16(c.width).rgba(0, 0, 255, 255))).moveTo(0, c.y).lineTo(2000, c.y);
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, s.body(1, 0, 2000, 0, 2000)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
        w.showFrame().end();
        const codecs::Image image = render(w, 0);
        for (int y = c.firstRow - 1; y <= c.lastRow + 1; ++y) {
            EXPECT_EQ(image.at(50, y), y >= c.firstRow && y <= c.lastRow ? kBlue : kGreen) << y;
        }
    }
}

TEST(FrameRenderer, EdgesInAnyOrderAndDirectionCloseIntoOneFill) {
    // One square: its top and right edges run clockwise with the fill on their right, its
    // bottom and left edges are drawn afterwards, the other way round, with the fill on their left.
    ShapeBody s;
    const auto red = s.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255));
    s.fill1(red).moveTo(0, 0).lineTo(1000, 0).lineTo(1000, 1000);
    s.fill1(0).fill0(red).moveTo(0, 0).lineTo(0, 1000).lineTo(1000, 1000);
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, s.body(1, 0, 1000, 0, 1000)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    EXPECT_EQ(image.at(25, 25), kRed);
    EXPECT_EQ(image.at(5, 45), kRed);
    EXPECT_EQ(image.at(75, 75), kGreen);
}

TEST(FrameRenderer, LinearGradientPadsBeyondItsEnds) {
    ShapeBody s;
    // The gradient square scaled to 1000 twips wide, centred at x = 1000.
    const double scale = 1000.0 / 32768.0;
    s.fill1(s.fill(Bytes().u8(0x10).matrix(1000, 0, scale, scale).u8(2).u8(0).rgba(255, 0, 0, 255).u8(255).rgba(0, 0, 255, 255)));
    s.rect(0, 0, 2000, 2000);
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, s.body(1, 0, 2000, 0, 2000)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    EXPECT_EQ(image.at(5, 50), kRed);
    EXPECT_EQ(image.at(95, 50), kBlue);
    const std::uint32_t middle = image.at(50, 50);
    EXPECT_NEAR(static_cast<int>((middle >> 16) & 0xff), 128, 12);
    EXPECT_NEAR(static_cast<int>(middle & 0xff), 128, 12);
}

TEST(FrameRenderer, GradientStopsOutOfOrderAreSortedByRatio) {
    // The same three stops (red 0, blue 128, red 255) written in three orders: players sort
    // them, keeping the file's order among equal ratios, so every order draws the same ramp.
    // A stop listed again at its own ratio changes nothing either.
    const auto stopsShape = [](std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> stops) {
        Bytes fill;
        fill.u8(0x10).matrix(1000, 0, 2000.0 / 32768.0, 2000.0 / 32768.0).u8(static_cast<std::uint8_t>(stops.size()));
        for (const auto& [ratio, rgb] : stops) {
            fill.u8(ratio).rgba(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                static_cast<std::uint8_t>(rgb), 255);
        }
        ShapeBody s;
        s.fill1(s.fill(fill)).rect(0, 0, 2000, 2000);
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, s.body(1, 0, 2000, 0, 2000)).tag(tags::PlaceObject2, place(1, 1, 0, 0));
        return render(w.showFrame().end(), 0);
    };
    const codecs::Image rising = stopsShape({{0, 0xff0000}, {128, 0x0000ff}, {255, 0xff0000}});
    EXPECT_GE((rising.at(1, 50) >> 16) & 0xff, 240U);
    EXPECT_GE(rising.at(50, 50) & 0xff, 240U);
    for (const auto& other : {stopsShape({{255, 0xff0000}, {128, 0x0000ff}, {0, 0xff0000}}),
                              stopsShape({{128, 0x0000ff}, {0, 0xff0000}, {255, 0xff0000}}),
                              stopsShape({{0, 0xff0000}, {0, 0xff0000}, {128, 0x0000ff}, {255, 0xff0000}})}) {
        for (int x = 0; x < 100; x += 3) {
            const auto channel = [&](const codecs::Image& i, int shift) { return static_cast<int>((i.at(x, 50) >> shift) & 0xff); };
            EXPECT_NEAR(channel(other, 16), channel(rising, 16), 3) << x;
            EXPECT_NEAR(channel(other, 0), channel(rising, 0), 3) << x;
        }
    }
}

TEST(FrameRenderer, ClippedBitmapFillWithColourTransform) {
    // A 2 x 1 lossless bitmap (32-bit ARGB): a red pixel and a half-transparent blue one.
    const testing::ByteVector pixels{255, 255, 0, 0, 128, 0, 0, 128};
    Bytes bitmap;
    bitmap.u16(9).u8(5).u16(2).u16(1).raw(testing::zlibCompress(pixels));
    ShapeBody s;
    // One bitmap pixel per 500 twips, clamped and unsmoothed.
    s.fill1(s.fill(Bytes().u8(0x43).u16(9).matrix(0, 0, 500, 500))).rect(0, 0, 2000, 2000);
    SwfWriter w = stage();
    w.tag(tags::DefineBitsLossless2, bitmap).tag(tags::DefineShape3, s.body(1, 0, 2000, 0, 2000));
    testing::BitWriter cx;  // alpha halved
    cx.ub(1, 0).ub(1, 1).ub(4, 10).sb(10, 256).sb(10, 256).sb(10, 256).sb(10, 128);
    w.tag(tags::PlaceObject2, Bytes().u8(0x0e).u16(1).u16(1).matrix(0, 0).bits(cx));
    w.showFrame().end();
    const codecs::Image image = render(w, 0);
    const auto near = [](std::uint32_t got, std::uint32_t want) {
        for (int shift : {0, 8, 16, 24}) {
            if (std::abs(static_cast<int>((got >> shift) & 0xff) - static_cast<int>((want >> shift) & 0xff)) > 3) {
                return false;
            }
        }
        return true;
    };
    EXPECT_PRED2(near, image.at(10, 10), 0xff807f00U);  // half red over green
    EXPECT_PRED2(near, image.at(35, 10), 0xff00bf40U);  // a quarter blue over green
    EXPECT_PRED2(near, image.at(90, 90), 0xff00bf40U);  // the edge pixel stretched beyond
}

TEST(FrameRenderer, ButtonsShowTheirUpStateWithItsColourTransform) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, square(1, 2000, 255, 0, 0));
    Bytes button;
    button.u16(2).u8(0).u16(0);
    // Up state: the square turned blue; hit area only: the square untouched at depth 2.
    testing::BitWriter toBlue;
    toBlue.ub(1, 1).ub(1, 1).ub(4, 10).sb(10, 0).sb(10, 0).sb(10, 0).sb(10, 256).sb(10, 0).sb(10, 0).sb(10, 255).sb(10, 0);
    button.u8(0x01).u16(1).u16(1).matrix(0, 0).bits(toBlue);
    testing::BitWriter identity;
    identity.ub(1, 0).ub(1, 0).ub(4, 0);
    button.u8(0x08).u16(1).u16(2).matrix(0, 0).bits(identity);
    button.u8(0);
    w.tag(tags::DefineButton2, button).tag(tags::PlaceObject2, place(1, 2, 0, 0)).showFrame().end();
    EXPECT_EQ(render(w, 0).at(50, 50), kBlue);
}

void expectRenderErrorNaming(const std::function<void()>& render, const std::string& limit) {
    try {
        render();
        FAIL() << "no error naming " << limit;
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find(limit), std::string::npos) << e.what();
    }
}

TEST(FrameRenderer, PictureBytesAndWorkPerFrameStopAtTheirLimits) {
    SwfWriter empty = stage();
    empty.showFrame().end();
    const auto movie = swf::readMovie(empty.fws());
    expectRenderErrorNaming([&] { renderFrame(movie, 0, 16384, 16384); }, "limit of 256 MiB");

    // 99960 glyphs of a missing font, cheap to skip, placed 15 x 15 times: more glyphs than a
    // frame may draw.
    Bytes text;
    text.u16(1).rect(0, 100, 0, 100).matrix(0, 0).u8(0).u8(0);
    for (int i = 0; i < 392; ++i) {
        text.u8(0x80).u8(255);
    }
    text.u8(0);
    SwfWriter inner;
    SwfWriter outer;
    for (std::uint16_t depth = 1; depth <= 15; ++depth) {
        inner.tag(tags::PlaceObject2, place(depth, 1, 0, 0));
        outer.tag(tags::PlaceObject2, place(depth, 2, 0, 0));
    }
    inner.showFrame().end();
    outer.showFrame().end();
    SwfWriter w = stage();
    w.tag(tags::DefineText, text)
        .tag(tags::DefineSprite, testing::spriteBody(2, inner))
        .tag(tags::DefineSprite, testing::spriteBody(3, outer))
        .tag(tags::PlaceObject2, place(1, 3, 0, 0))
        .showFrame()
        .end();
    expectRenderErrorNaming([&] { render(w, 0, 10); }, "limit of work per frame");
}

}  // namespace
}  // namespace lumigrab::render
