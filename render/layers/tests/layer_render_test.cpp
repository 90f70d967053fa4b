#include "render/layers/filter_effects.h"
#include "render/frame_renderer.h"
#include "render/render_error.h"
#include "swf/movie_data.h"

#include "testsupport/swf_shapes.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace lumigrab::render {
namespace {

using testing::Bytes;
using testing::ShapeBody;
using testing::SwfWriter;
namespace tags = testing::tags;

constexpr std::uint32_t kGreen = 0xff00ff00;

SwfWriter stage() {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    return w;
}

testing::ByteVector rect(std::uint16_t id, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         std::array<std::uint8_t, 4> c) {
    ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x00).rgba(c[0], c[1], c[2], c[3]))).rect(x0, y0, x1, y1);
    return s.body(id, x0, x1, y0, y1);
}

// PlaceObject3 of `id` at `depth` with a blend mode and filters as their bytes.
testing::ByteVector place3(std::uint16_t depth, std::uint16_t id, std::uint8_t blend,
                           const std::vector<testing::ByteVector>& filters = {}) {
    Bytes p;
    p.u8(0x06).u8((filters.empty() ? 0 : 0x01) | (blend != 0 ? 0x02 : 0)).u16(depth).u16(id).matrix(0, 0);
    if (!filters.empty()) {
        p.u8(static_cast<std::uint8_t>(filters.size()));
        for (const auto& f : filters) p.raw(f);
    }
    if (blend != 0) p.u8(blend);
    return p;
}

std::array<int, 3> rgb(std::uint32_t p) { return {int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)}; }

void expectNear(std::uint32_t got, std::array<int, 3> want) {
    const auto g = rgb(got);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(g[i], want[i], 2) << "channel " << i;
    }
}

TEST(LayerRender, BlendModesCombineTheObjectWithWhatLiesBelow) {
    struct Case {
        std::uint8_t mode;
        std::array<int, 3> want;
    };
    // (100, 200, 150) blended onto (200, 100, 50).
    const Case cases[] = {
        {1, {100, 200, 150}}, {3, {78, 78, 29}},  {4, {222, 222, 171}}, {5, {200, 200, 150}},
        {6, {100, 100, 50}},  {7, {100, 100, 100}}, {8, {255, 255, 200}}, {9, {100, 0, 0}},
        {10, {55, 155, 205}}, {12, {200, 100, 50}},  // erase with no layer to act on draws nothing
        {13, {188, 157, 59}}, {14, {157, 188, 86}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, rect(1, 0, 0, 2000, 2000, {200, 100, 50, 255}));
        w.tag(tags::DefineShape3, rect(2, 400, 400, 1600, 1600, {100, 200, 150, 255}));
        w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0));
        w.tag(tags::PlaceObject3, place3(2, 2, c.mode)).showFrame().end();
        const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
        expectNear(image.at(50, 50), c.want);
        expectNear(image.at(5, 5), {200, 100, 50});
    }
}

TEST(LayerRender, EraseAndAlphaActOnTheEnclosingLayerWhereTheyCoverIt) {
    // A half-transparent black rectangle over the left half of an orange layer. Erase takes
    // away half of what it covers, alpha keeps half of it; what they do not cover stays.
    for (const std::uint8_t mode : {12, 11}) {
        SCOPED_TRACE(int(mode));
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, rect(1, 0, 0, 2000, 2000, {200, 100, 50, 255}));
        w.tag(tags::DefineShape3, rect(2, 0, 0, 1000, 2000, {0, 0, 0, 128}));
        SwfWriter sprite;
        sprite.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0));
        sprite.tag(tags::PlaceObject3, place3(2, 2, mode)).showFrame().end();
        w.tag(tags::DefineSprite, Bytes().u16(3).u16(1).raw(sprite.tagBytes()));
        w.tag(tags::PlaceObject3, place3(1, 3, 2)).showFrame().end();  // the sprite as a layer
        const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
        expectNear(image.at(25, 50), mode == 12 ? std::array{100, 177, 25} : std::array{100, 178, 25});
        EXPECT_EQ(image.at(75, 50), 0xffc86432);
    }
}

// Drop shadow of a 20-pixel square at (20, 20): black, no blur, 10 pixels to the right.
testing::ByteVector dropShadow(std::uint8_t flags) {
    return Bytes().u8(0).rgba(0, 0, 0, 255).u32(0).u32(0).u32(0).u32(10 << 16).fixed8(1).u8(flags | 0x01);
}

TEST(LayerRender, DropShadowsFallAtTheirDistanceUnderInsideOrInPlaceOfTheObject) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::uint32_t inLeftHalf, inRightHalf, pastTheObject;
    };
    const Case cases[] = {
        {"outer", 0x20, 0xffff0000, 0xffff0000, 0xff000000},
        {"knockout", 0x60, kGreen, kGreen, 0xff000000},
        {"inner", 0xa0, 0xff000000, 0xffff0000, kGreen},
        {"hide object", 0x00, kGreen, 0xff000000, 0xff000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, rect(1, 400, 400, 800, 800, {255, 0, 0, 255}));
        w.tag(tags::PlaceObject3, place3(1, 1, 0, {dropShadow(c.flags)})).showFrame().end();
        const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
        EXPECT_EQ(image.at(25, 30), c.inLeftHalf);
        EXPECT_EQ(image.at(35, 30), c.inRightHalf);
        EXPECT_EQ(image.at(45, 30), c.pastTheObject);
        EXPECT_EQ(image.at(55, 30), kGreen);
    }
}

TEST(LayerRender, GlowsKeepTheObjectsOwnAlphaWhereItIsPartlyCovered) {
    // A half-transparent red square stands for an object's soft edge: blue glow, no blur.
    // Inside, the inner glow reaches half strength and lies atop the red, so the pixel keeps
    // the square's half alpha; an outer glow lies under it. Knocked out, each glow is cut by
    // the square's alpha, inside or outside.
    struct Case {
        const char* name;
        std::uint8_t flags;
        std::array<int, 3> inside;
    };
    const Case cases[] = {
        {"inner", 0xa0, {64, 128, 64}},
        {"inner knockout", 0xe0, {0, 191, 64}},
        {"outer", 0x20, {128, 64, 64}},
        {"outer knockout", 0x60, {0, 191, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::ByteVector glow =
            Bytes().u8(2).rgba(0, 0, 255, 255).u32(0).u32(0).fixed8(1).u8(static_cast<std::uint8_t>(c.flags | 0x01));
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, rect(1, 400, 400, 800, 800, {255, 0, 0, 128}));
        w.tag(tags::PlaceObject3, place3(1, 1, 0, {glow})).showFrame().end();
        const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
        expectNear(image.at(30, 30), c.inside);
        EXPECT_EQ(image.at(50, 30), kGreen);
    }
}

TEST(LayerRender, AFullBevelKnockedOutKeepsBothSidesOfItsEdges) {
    // A red square from 20 to 40 pixels; white light from the left, black shade, 2 pixels
    // deep, no blur. Knockout takes the red away and leaves the bevel on both sides of each
    // edge; composited, the bevel lies over the red.
    for (const bool knockout : {false, true}) {
        SCOPED_TRACE(knockout);
        Bytes bevel;
        bevel.u8(3).rgba(255, 255, 255, 255).rgba(0, 0, 0, 255).u32(0).u32(0).u32(0).u32(2 << 16).fixed8(1);
        bevel.u8(static_cast<std::uint8_t>((knockout ? 0x40 : 0) | 0x20 | 0x10 | 0x01));
        SwfWriter w = stage();
        w.tag(tags::DefineShape3, rect(1, 400, 400, 800, 800, {255, 0, 0, 255}));
        w.tag(tags::PlaceObject3, place3(1, 1, 0, {bevel.data()})).showFrame().end();
        const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
        EXPECT_EQ(image.at(19, 30), 0xffffffffU);
        EXPECT_EQ(image.at(21, 30), 0xffffffffU);
        EXPECT_EQ(image.at(39, 30), 0xff000000U);
        EXPECT_EQ(image.at(41, 30), 0xff000000U);
        EXPECT_EQ(image.at(30, 30), knockout ? kGreen : 0xffff0000U);
    }
}

TEST(LayerRender, BlurReachesHalfItsBoxPerPassAndScalesWithThePicture) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, rect(1, 400, 400, 1600, 1600, {0, 0, 0, 255}));
    const auto blur = Bytes().u8(1).u32(10 << 16).u32(10 << 16).u8(1 << 3);
    w.tag(tags::PlaceObject3, place3(1, 1, 0, {blur})).showFrame().end();
    const auto movie = swf::readMovie(w.fws());
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const codecs::Image image = renderFrame(movie, 0, 100 * scale, 100 * scale);
        EXPECT_NE(image.at(17 * scale, 50 * scale), kGreen);
        EXPECT_EQ(image.at(14 * scale, 50 * scale), kGreen);
        EXPECT_EQ(image.at(50 * scale, 50 * scale), 0xff000000U);
    }
}

TEST(LayerRender, CachedBitmapsSitOnWholePixelsOverTheirOpaqueBackground) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, rect(1, 0, 0, 200, 200, {255, 0, 0, 255}));
    w.tag(tags::DefineShape3, rect(2, 400, 400, 600, 600, {255, 0, 0, 255}));
    SwfWriter sprite;
    sprite.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0));
    sprite.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(2).u16(2).matrix(0, 0)).showFrame().end();
    w.tag(tags::DefineSprite, Bytes().u16(3).u16(1).raw(sprite.tagBytes()));
    // Half a pixel right of x 10: cached as a bitmap it lands on x 11.
    w.tag(tags::PlaceObject3, Bytes().u8(0x06).u8(0x04 | 0x40).u16(1).u16(3).matrix(210, 200).u8(1).rgba(0, 0, 255, 255));
    w.showFrame().end();
    const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
    EXPECT_EQ(image.at(10, 15), kGreen);
    EXPECT_EQ(image.at(11, 15), 0xffff0000U);
    EXPECT_EQ(image.at(20, 15), 0xffff0000U);
    EXPECT_EQ(image.at(21, 15), 0xff0000ffU);  // the background between the squares
    EXPECT_EQ(image.at(40, 35), 0xffff0000U);
    EXPECT_EQ(image.at(41, 35), kGreen);
}

TEST(LayerRender, FiltersAskingForMoreWorkThanAFrameMayTakeAreLeftOut) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, rect(1, 400, 400, 1600, 1600, {0, 0, 0, 255}));
    const auto blur = Bytes().u8(1).u32(255 << 16).u32(255 << 16).u8(15 << 3);
    w.tag(tags::PlaceObject3, place3(1, 1, 0, std::vector<testing::ByteVector>(12, blur))).showFrame().end();
    const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 1000, 1000);
    // The square's edge at x 200 stays sharp.
    EXPECT_EQ(image.at(201, 500), 0xff000000U);
    EXPECT_EQ(image.at(198, 500), kGreen);
}

TEST(LayerRender, TheFramesLayerWorkRunsOutObjectByObject) {
    // Each square's 4-pass blur of 255 pixels takes most of what a 100 x 100 frame may spend:
    // the first keeps it and fades away, the second is drawn as it is.
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, rect(1, 200, 200, 800, 800, {0, 0, 0, 255}));
    w.tag(tags::DefineShape3, rect(2, 1200, 1200, 1800, 1800, {0, 0, 0, 255}));
    const auto blur = Bytes().u8(1).u32(255 << 16).u32(255 << 16).u8(4 << 3);
    w.tag(tags::PlaceObject3, place3(1, 1, 0, {blur})).tag(tags::PlaceObject3, place3(2, 2, 0, {blur}));
    const codecs::Image image = renderFrame(swf::readMovie(w.showFrame().end().fws()), 0, 100, 100);
    EXPECT_NE(image.at(25, 25), 0xff000000U);
    EXPECT_EQ(image.at(75, 75), 0xff000000U);
    expectNear(image.at(59, 75), {0, 255, 0});
}

TEST(LayerRender, AShadowCastFromFarOffASmallPictureCostsNoMoreThanTheFrameMayTake) {
    // Found by fuzzing: a stage-wide object whose shadow falls 2,000 pixels away with the
    // longest blur asked for a layer of millions of pixels around a 64 x 48 picture.
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, rect(1, 0, 0, 2000, 2000, {255, 0, 0, 255}));
    const auto shadow =
        Bytes().u8(0).rgba(0, 0, 0, 255).u32(255 << 16).u32(255 << 16).u32(0).u32(2000u << 16).fixed8(1).u8(0x20 | 15);
    w.tag(tags::PlaceObject3, place3(1, 1, 0, {shadow})).showFrame().end();
    const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 64, 48);
    EXPECT_EQ(image.at(32, 24), 0xffff0000U);
}

TEST(LayerRender, BlendLayersPastAFramesWorkFailTheFrameNamingTheLimit) {
    SwfWriter w = stage();
    w.tag(tags::DefineShape3, rect(1, 0, 0, 2000, 2000, {255, 0, 0, 255}));
    for (std::uint16_t depth = 1; depth <= 2000; ++depth) {
        w.tag(tags::PlaceObject3, place3(depth, 1, 3));  // multiply
    }
    const auto movie = swf::readMovie(w.showFrame().end().fws());
    try {
        renderFrame(movie, 0, 100, 100);
        FAIL() << "the frame was drawn";
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find("limit of layer work per frame"), std::string::npos) << e.what();
    }
}

TEST(FilterEffects, ReachCoversBlurPassesAndDistance) {
    swf::DropShadowFilter shadow;
    shadow.blurX = 8;
    shadow.blurY = 4;
    shadow.distance = 5;
    shadow.passes = 3;
    EXPECT_EQ(filterReach(shadow, 1.0), 17);
    EXPECT_EQ(filterReach(shadow, 2.0), 34);
    swf::BlurFilter huge;
    huge.blurX = 1e9;
    huge.passes = 200;
    EXPECT_LE(filterReach(huge, 1.0), 255 * 15);
    EXPECT_EQ(filterReach(swf::ColorMatrixFilter{}, 1.0), 0);
}

}  // namespace
}  // namespace lumigrab::render
