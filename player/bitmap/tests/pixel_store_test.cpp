/*
 * Exercises PixelStore only through its public members: each test builds small stores with known
 * fills and checks exact pixels through getPixel32, getVector or getColorBoundsRect. Expected
 * values are worked by hand from unmultiplied 0xAARRGGBB inputs, so many checks also pin the
 * premultiplied round trip and its rounding. Tests share no state, and some pass one store as both
 * source and destination.
 */
#include "player/bitmap/pixel_store.h"

#include <gtest/gtest.h>

#include <set>

namespace lumigrab::player::bitmap {
namespace {

TEST(PixelStore, RefusesSizesPastTheLimits) {
    // Each pair breaks one limit: a side of 0 or below, 8192 one past kMaxSide, or 4096 * 4097 =
    // 16,781,312 pixels, past kMaxPixels although both sides are allowed.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {-5, 5}, {8192, 1}, {1, 8192}, {4096, 4097}}) {
        EXPECT_THROW(PixelStore(w, h), BitmapError) << w << "x" << h;
    }
    EXPECT_NO_THROW(PixelStore(8191, 1));
    EXPECT_NO_THROW(PixelStore(4095, 4096));  // 16,773,120 pixels
}

TEST(PixelStore, KeepsColoursAsScriptsSetThem) {
    PixelStore t(4, 4, true, 0);
    t.setPixel32(1, 1, 0x80FF0000);
    EXPECT_EQ(t.getPixel32(1, 1), 0x80FF0000u);
    // Index 5 is (1, 1) in a 4-wide store (1 * 4 + 1); red 255 at alpha 0x80 stores as 255 * 128 /
    // 255 = 128, and reading unmultiplies it back to 0xFF.
    EXPECT_EQ(t.premultiplied()[5], 0x80800000u);  // stored premultiplied
    t.setPixel(1, 1, 0x0000FF);                     // keeps the alpha
    EXPECT_EQ(t.getPixel32(1, 1), 0x800000FFu);
    t.setPixel32(2, 2, 0x00123456);
    EXPECT_EQ(t.getPixel32(2, 2), 0u);  // fully transparent keeps no colour

    // Not transparent, so the fill's alpha 0 is raised to 0xFF and the colour is not multiplied
    // away.
    PixelStore opaque(2, 2, false, 0x00112233);
    EXPECT_EQ(opaque.getPixel32(0, 0), 0xFF112233u);
    opaque.setPixel32(1, 1, 0x10445566);
    EXPECT_EQ(opaque.getPixel32(1, 1), 0xFF445566u);

    // Outside the store nothing is read or written.
    const std::uint64_t v = t.version();
    EXPECT_EQ(t.getPixel32(-1, 0), 0u);
    EXPECT_EQ(t.getPixel32(4, 0), 0u);
    // (4, 4) is one past the last pixel; the unchanged version() shows writes outside neither land
    // nor count as a change.
    t.setPixel32(4, 4, 0xFFFFFFFF);
    t.setPixel32(-1, -1, 0xFFFFFFFF);
    EXPECT_EQ(t.version(), v);
}

TEST(PixelStore, ClipsRectanglesToTheStores) {
    PixelStore dest(4, 4, true, 0);
    dest.fillRect({-2, -2, 4, 4}, 0xFFFF0000);
    EXPECT_EQ(dest.getColorBoundsRect(0xFFFFFFFF, 0xFFFF0000, true), (IntRect{0, 0, 2, 2}));
    // The far edge, 2^30 + 2^30 = 2^31, lies past the int range, and the fill must still touch
    // nothing.
    dest.fillRect({1 << 30, 1 << 30, 1 << 30, 1 << 30}, 0xFF00FF00);  // far away: nothing
    EXPECT_EQ(dest.getColorBoundsRect(0xFFFFFFFF, 0xFF00FF00, true), (IntRect{}));

    // A source rectangle hanging off both stores copies only what both hold.
    const PixelStore src(3, 3, true, 0xFF0000FF);
    // Clipping the source to {0, 0, 3, 3} cuts one pixel off its left and top, so the destination
    // moves to (3, 3), where only one pixel of the 4 by 4 store is left.
    dest.copyPixels(src, {-1, -1, 5, 5}, {2, 2});
    EXPECT_EQ(dest.getColorBoundsRect(0xFFFFFFFF, 0xFF0000FF, true), (IntRect{3, 3, 1, 1}));
}

TEST(PixelStore, CopyPixelsMergesAndMasksWithAlpha) {
    PixelStore dest(2, 1, true, 0xFFFF0000);
    const PixelStore half(2, 1, true, 0x800000FF);
    dest.copyPixels(half, {0, 0, 1, 1}, {0, 0});  // replaces
    EXPECT_EQ(dest.getPixel32(0, 0), 0x800000FFu);
    dest.copyPixels(half, {0, 0, 1, 1}, {1, 0}, nullptr, {}, true);  // over the red
    // Alpha 128 over 255 gives 255; red keeps 255 * (255 - 128) / 255 = 127 and blue adds 128,
    // each within one for rounding.
    const std::uint32_t merged = dest.getPixel32(1, 0);
    EXPECT_EQ(merged >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<int>((merged >> 16) & 0xFF), 127, 1);
    EXPECT_NEAR(static_cast<int>(merged & 0xFF), 128, 1);

    // The alpha store lines up with the rectangle asked for; outside it the source vanishes.
    PixelStore target(3, 1, true, 0);
    const PixelStore opaque(3, 1, true, 0xFF00FF00);
    const PixelStore alpha(2, 1, true, 0xFF000000);
    // Source pixel x meets alpha pixel x + 1: x = 0 reads the opaque alpha pixel 1, while x = 1
    // and 2 fall past the 2-wide alpha store and count as transparent.
    target.copyPixels(opaque, {0, 0, 3, 1}, {0, 0}, &alpha, {1, 0});
    EXPECT_EQ(target.getPixel32(0, 0), 0xFF00FF00u);
    EXPECT_EQ(target.getPixel32(1, 0), 0u);
    EXPECT_EQ(target.getPixel32(2, 0), 0u);
}

TEST(PixelStore, CopiesWithinItself) {
    PixelStore s(4, 1, true, 0);
    for (int x = 0; x < 4; ++x) {
        s.setPixel32(x, 0, 0xFF000000 | static_cast<std::uint32_t>(x));
    }
    // The destination overlaps the source one pixel to the right; the expected 0, 0, 1, 2 shows
    // each pixel is read before it is overwritten, so pixel 0 is not smeared along the row.
    s.copyPixels(s, {0, 0, 3, 1}, {1, 0});
    EXPECT_EQ(s.getVector(s.rect()), (std::vector<std::uint32_t>{0xFF000000, 0xFF000000, 0xFF000001, 0xFF000002}));
    s.scroll(-1, 0);
    EXPECT_EQ(s.getVector(s.rect()), (std::vector<std::uint32_t>{0xFF000000, 0xFF000001, 0xFF000002, 0xFF000002}));
    s.scroll(100, 0);  // moved out entirely: left as it was
    EXPECT_EQ(s.getPixel32(1, 0), 0xFF000001u);
}

TEST(PixelStore, ChannelOperations) {
    PixelStore s(1, 1, true, 0xFF112233);
    const PixelStore src(1, 1, true, 0xFFAABBCC);
    s.copyChannel(src, src.rect(), {0, 0}, kRed, kBlue);
    EXPECT_EQ(s.getPixel32(0, 0), 0xFF1122AAu);
    // kRed | kGreen names two channels, and the copy does nothing rather than pick one.
    s.copyChannel(src, src.rect(), {0, 0}, kRed | kGreen, kBlue);  // not one channel: nothing
    EXPECT_EQ(s.getPixel32(0, 0), 0xFF1122AAu);

    swf::ColorTransform t;
    t.rMul = 0;
    // Red becomes 0 * red + 300, clamped to 255; alpha becomes 255 * 0.5 = 127.5, hence the check
    // within one.
    t.rAdd = 300;
    t.aMul = 0.5;
    s.colorTransform(s.rect(), t);
    EXPECT_EQ(s.getPixel32(0, 0) & 0x00FF0000u, 0x00FF0000u);  // clamped
    EXPECT_NEAR(static_cast<int>(s.getPixel32(0, 0) >> 24), 128, 1);

    PixelStore m(1, 1, true, 0xFF000000);
    // Red at 256 takes the source's 255, green at 128 gives (255 * 128 + 0 * 128) / 256 = 127
    // (0x7F), blue at 0 keeps the destination's 0.
    m.merge(PixelStore(1, 1, true, 0xFFFFFFFF), {0, 0, 1, 1}, {0, 0}, 256, 128, 0, 256);
    EXPECT_EQ(m.getPixel32(0, 0), 0xFFFF7F00u);

    PixelStore p(1, 1, true, 0xFF102030);
    std::vector<std::uint32_t> red(256, 0);
    red[0x10] = 0x00400000;
    // The store is its own source; only red has a table, whose entry 0x10 is 0x00400000, while
    // green, blue and alpha keep 0x20, 0x30 and 0xFF.
    p.paletteMap(p, p.rect(), {0, 0}, red, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(p.getPixel32(0, 0), 0xFF402030u);
}

TEST(PixelStore, FloodFillStopsAtOtherColours) {
    // A ring of black around one white pixel; the outside is white too.
    PixelStore s(5, 5, false, 0xFFFFFF);
    // Rows 1 and 3 and columns 1 and 3 draw a black square ring from (1, 1) to (3, 3) with white
    // (2, 2) inside.
    for (int i = 1; i <= 3; ++i) {
        s.setPixel(i, 1, 0);
        s.setPixel(i, 3, 0);
        s.setPixel(1, i, 0);
        s.setPixel(3, i, 0);
    }
    // From outside the ring the fill reaches the 16 border pixels joined by their sides; the ring
    // has no gap, so the centre stays white.
    s.floodFill(0, 0, 0xFFFF0000);
    EXPECT_EQ(s.getPixel(4, 4), 0xFF0000u);
    EXPECT_EQ(s.getPixel(2, 2), 0xFFFFFFu);
    EXPECT_EQ(s.getPixel(2, 1), 0u);
    EXPECT_EQ(s.getColorBoundsRect(0xFFFFFF, 0xFFFFFF, true), (IntRect{2, 2, 1, 1}));
    EXPECT_EQ(s.getColorBoundsRect(0xFFFFFF, 0xFF0000, false), (IntRect{1, 1, 3, 3}));
}

TEST(PixelStore, ThresholdCountsAndRefusesUnknownOperations) {
    PixelStore s(3, 1, true, 0);
    s.setVector(s.rect(), std::vector<std::uint32_t>{0xFF000010, 0xFF000080, 0xFF0000F0});
    PixelStore d(3, 1, true, 0xFFFFFFFF);
    // The mask 0xFF compares only blue: 0x10 fails, 0x80 and 0xF0 pass, so two pixels change and
    // the first, with copySource, takes its source pixel.
    EXPECT_EQ(d.threshold(s, s.rect(), {0, 0}, ">=", 0x80, 0xFFFF0000, 0xFF, true), 2u);
    EXPECT_EQ(d.getVector(d.rect()), (std::vector<std::uint32_t>{0xFF000010, 0xFFFF0000, 0xFFFF0000}));
    EXPECT_THROW(d.threshold(s, s.rect(), {0, 0}, "=>", 0, 0, 0, false), BitmapError);
}

TEST(PixelStore, HitTests) {
    PixelStore s(2, 2, true, 0);
    s.setPixel32(1, 1, 0xFF000000);
    // With the store at (10, 10), point (11, 11) is local (1, 1), alpha 255 meeting threshold 255;
    // (10, 10) is local (0, 0) at alpha 0, and (12, 12) is past the 2 by 2 store.
    EXPECT_TRUE(s.hitTestPoint({10, 10}, 255, {11, 11}));
    EXPECT_FALSE(s.hitTestPoint({10, 10}, 255, {10, 10}));
    EXPECT_FALSE(s.hitTestPoint({10, 10}, 1, {12, 12}));
    EXPECT_TRUE(s.hitTestRect({0, 0}, 1, {1, 1, 5, 5}));
    const PixelStore other(1, 1, true, 0xFF000000);
    // At (1, 1) the 1 by 1 store overlaps the opaque (1, 1); at (0, 1) it overlaps the transparent
    // (0, 1).
    EXPECT_TRUE(s.hitTestStore({0, 0}, 1, other, {1, 1}, 1));
    EXPECT_FALSE(s.hitTestStore({0, 0}, 1, other, {0, 1}, 1));
}

TEST(PixelStore, NoiseIsTheSameForTheSameSeed) {
    PixelStore a(16, 16, true, 0);
    PixelStore b(16, 16, true, 0);
    // Only red and blue get values from 10 to 20; green stays 0 and alpha, not asked for, comes
    // out 0xFF.
    a.noise(42, 10, 20, kRed | kBlue, false);
    b.noise(42, 10, 20, kRed | kBlue, false);
    EXPECT_EQ(a.getVector(a.rect()), b.getVector(b.rect()));
    for (const std::uint32_t p : a.getVector(a.rect())) {
        ASSERT_EQ(p >> 24, 0xFFu);
        ASSERT_EQ((p >> 8) & 0xFF, 0u);
        ASSERT_GE((p >> 16) & 0xFF, 10u);
        ASSERT_LE(p & 0xFF, 20u);
    }
    b.noise(43, 10, 20, kRed | kBlue, false);
    EXPECT_NE(a.getVector(a.rect()), b.getVector(b.rect()));

    a.perlinNoise(8, 8, 3, 7, true, true, kRed | kGreen | kBlue, true);
    b.perlinNoise(8, 8, 3, 7, true, true, kRed | kGreen | kBlue, true);
    EXPECT_EQ(a.getVector(a.rect()), b.getVector(b.rect()));
    // More than 10 distinct values shows the noise varies instead of filling one shade.
    std::set<std::uint32_t> shades(a.premultiplied().begin(), a.premultiplied().end());
    EXPECT_GT(shades.size(), 10u);
}

TEST(PixelStore, PixelDissolveVisitsEveryPixelOncePerPass) {
    PixelStore s(7, 5, true, 0);
    // The store is its own source, so chosen pixels are filled with red rather than moved; 20 of
    // the 7 * 5 = 35 become non-zero.
    const std::int64_t next = s.pixelDissolve(s, s.rect(), {0, 0}, 1, 20, 0xFFFF0000);
    EXPECT_EQ(s.getVector(s.rect()).size() - std::ranges::count(s.getVector(s.rect()), 0u), 20u);
    // Going on from the returned seed, 15 more make exactly 35 red, so the second call picked only
    // pixels the first had left.
    s.pixelDissolve(s, s.rect(), {0, 0}, next, 15, 0xFFFF0000);
    EXPECT_EQ(std::ranges::count(s.getVector(s.rect()), 0xFFFF0000u), 35);
}

TEST(PixelStore, CompareNamesTheDifference) {
    const PixelStore a(2, 1, true, 0xFF102030);
    PixelStore b(2, 1, true, 0xFF102030);
    EXPECT_EQ(a.compare(b).code, 0);
    EXPECT_EQ(a.compare(PixelStore(3, 1)).code, -3);
    EXPECT_EQ(a.compare(PixelStore(2, 2)).code, -4);
    // Red 0x10 against 0x0F, both opaque, gives an RGB difference of 1 in red: 0xFF010000.
    b.setPixel32(0, 0, 0xFF0F2030);
    // Same colour but alpha 0x80 against 0xFF gives white with the alpha difference 0xFF - 0x80 =
    // 0x7F.
    b.setPixel32(1, 0, 0x80102030);
    const auto c = a.compare(b);
    ASSERT_TRUE(c.difference);
    EXPECT_EQ(c.difference->getPixel32(0, 0), 0xFF010000u);
    EXPECT_EQ(c.difference->getPixel32(1, 0), 0x7FFFFFFFu);
}

TEST(PixelStore, PixelBytesRoundTripAndStopAtTheirEnd) {
    PixelStore s(2, 2, true, 0);
    const std::vector<std::uint8_t> bytes{0xFF, 1, 2, 3, 0xFF, 4, 5, 6, 0xFF, 7, 8, 9};
    // Twelve bytes are three pixels for a four-pixel rectangle: three are written row by row, then
    // it throws.
    EXPECT_THROW(s.setPixels(s.rect(), bytes), BitmapError);
    // (0, 1) is the third pixel in row order, so it took the last complete four bytes.
    EXPECT_EQ(s.getPixel32(0, 1), 0xFF070809u);  // written before the end
    EXPECT_EQ(s.getPixel32(1, 1), 0u);
    EXPECT_EQ(s.getPixels({0, 0, 2, 1}), (std::vector<std::uint8_t>{0xFF, 1, 2, 3, 0xFF, 4, 5, 6}));
    EXPECT_THROW(s.setVector(s.rect(), std::vector<std::uint32_t>{1}), BitmapError);

    const auto copy = s.clone();
    s.dispose();
    EXPECT_EQ(s.width(), 0);
    // Disposed, the store is 0 by 0, so (0, 0) lies outside and reads 0, while the earlier clone
    // keeps its pixels.
    EXPECT_EQ(s.getPixel32(0, 0), 0u);
    EXPECT_EQ(copy->getPixel32(0, 1), 0xFF070809u);
}

// A row of four opaque pixels 1..4 (blue), moved one pixel left by a red map of 128 + 64 at
// scale 4 (64 * 4 / 256 = 1): the last pixel reaches past the row, and the mode decides.
TEST(PixelStore, DisplaceMovesPixelsByTheMapAndTheModeDecidesAtTheEdge) {
    PixelStore src(4, 1, false, 0);
    for (int x = 0; x < 4; ++x) src.setPixel32(x, 0, 0xFF000000u | static_cast<std::uint32_t>(x + 1));
    const PixelStore map(4, 1, false, 0xFFC00000);  // red 192
    const struct {
        PixelStore::DisplaceMode mode;
        std::uint32_t last;
    } cases[] = {
        {PixelStore::DisplaceMode::Wrap, 0xFF000001},
        {PixelStore::DisplaceMode::Clamp, 0xFF000004},
        {PixelStore::DisplaceMode::Ignore, 0xFF000004},
        {PixelStore::DisplaceMode::Color, 0xFF00FF00},
    };
    for (const auto& c : cases) {
        PixelStore out(4, 1, true, 0);
        PixelStore::Displacement d;
        d.map = &map;
        d.componentX = 1;  // red
        // With red 192, (192 - 128) * 4 / 256 = 1: output pixel x takes source x + 1, so pixel 3
        // asks for source 4.
        d.scaleX = 4;
        d.mode = c.mode;
        d.colorArgb = 0xFF00FF00;
        out.displace(src, src.rect(), {0, 0}, d);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(out.getPixel32(x, 0), 0xFF000000u | static_cast<std::uint32_t>(x + 2));
        // Source 4 is one past the row: Wrap reads pixel 0 (value 1), Clamp the last pixel (4),
        // Ignore leaves pixel 3 unmoved (4), Color gives colorArgb.
        EXPECT_EQ(out.getPixel32(3, 0), c.last) << static_cast<int>(c.mode);
    }
    // Half a pixel mixes two neighbours; no map, or a pixel off the map, moves nothing.
    PixelStore out(4, 1, true, 0);
    PixelStore::Displacement half;
    half.map = &map;
    half.componentX = 1;
    // Scale 2 moves by (192 - 128) * 2 / 256 = 0.5 pixel.
    half.scaleX = 2;
    half.mode = PixelStore::DisplaceMode::Clamp;
    PixelStore mixed(4, 1, true, 0);
    PixelStore edge(2, 1, false, 0);
    edge.setPixel32(0, 0, 0xFF000000);
    edge.setPixel32(1, 0, 0xFF0000C8);
    mixed.displace(edge, edge.rect(), {0, 0}, half);
    // Pixel 0 reads halfway between 0 and 0xC8 = 200, mixing to 100 = 0x64.
    EXPECT_EQ(mixed.getPixel32(0, 0), 0xFF000064u);
    // The map is 4 wide, so from (10, 0) on every pixel is off it and nothing moves: pixel 1 keeps
    // source value 2.
    half.mapPoint = {10, 0};
    out.displace(src, src.rect(), {0, 0}, half);
    EXPECT_EQ(out.getPixel32(1, 0), 0xFF000002u);
}

}  // namespace
}  // namespace lumigrab::player::bitmap
