#include "render/pixel_store_painter.h"
#include "render/stage_painter.h"
#include "render/cairo_owners.h"

#include <gtest/gtest.h>

namespace lumigrab::render {
namespace {

using player::bitmap::BitmapView;
using player::bitmap::PixelSnapping;
using player::bitmap::PixelStore;

// Paints one object showing `view` onto a transparent 8x8 picture, `m` placing it (in
// pixels), and returns the picture's pixels, premultiplied.
std::vector<std::uint32_t> paint(BitmapView view, swf::Matrix m, swf::ColorTransform color = {}) {
    const swf::Movie movie;
    CharacterCache cache(movie);
    const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
    const CairoPtr cr(cairo_create(surface.get()));
    player::DisplayList list;
    player::DisplayObject& o = list[1];
    m.tx *= swf::kTwipsPerPixel;
    m.ty *= swf::kTwipsPerPixel;
    o.matrix = m;
    o.colorTransform = color;
    o.bitmap = std::move(view);
    StagePainter(cr.get(), cache, Edges::Smooth)
        .paintList(list, {1 / swf::kTwipsPerPixel, 0, 0, 1 / swf::kTwipsPerPixel, 0, 0}, {});
    cairo_surface_flush(surface.get());
    const auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface.get()));
    return {data, data + 64};
}

std::uint32_t at(const std::vector<std::uint32_t>& p, int x, int y) { return p[static_cast<std::size_t>(y) * 8 + x]; }

TEST(PixelStorePainter, SnapsUnscaledBitmapsToWholePixels) {
    const auto store = std::make_shared<PixelStore>(2, 2, true, 0xFFFF0000);
    // Half a pixel off: snapped it covers whole pixels, unsnapped its edges are half covered.
    const auto snapped = paint({store, false, PixelSnapping::Auto}, {1, 0, 0, 1, 1.4, 1.4});
    EXPECT_EQ(at(snapped, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(at(snapped, 2, 2), 0xFFFF0000u);
    EXPECT_EQ(at(snapped, 3, 3), 0u);
    // Unsnapped and smoothed, its edges are half covered; unsmoothed, a pixel is inked whole
    // when the picture covers its centre, else not at all.
    const auto smoothed = paint({store, true, PixelSnapping::Never}, {1, 0, 0, 1, 1.5, 1.5});
    EXPECT_NE(at(smoothed, 1, 1) >> 24, 0u);
    EXPECT_LT(at(smoothed, 1, 1) >> 24, 0xFFu);
    const auto never = paint({store, false, PixelSnapping::Never}, {1, 0, 0, 1, 1.5, 1.5});
    EXPECT_EQ(at(never, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(at(never, 3, 3), 0u);
    // Scaled, Auto leaves it where it is (1.5 to 4.5); Always still snaps.
    const auto autoScaled = paint({store, false, PixelSnapping::Auto}, {1.5, 0, 0, 1.5, 1.5, 1.5});
    EXPECT_EQ(at(autoScaled, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(at(autoScaled, 4, 4), 0u);
    const auto always = paint({store, false, PixelSnapping::Always}, {2, 0, 0, 2, 1.4, 1.4});
    EXPECT_EQ(at(always, 1, 1), 0xFFFF0000u);
    EXPECT_EQ(at(always, 5, 5), 0u);
}

TEST(PixelStorePainter, SmoothingBlendsNeighboursOnlyWhenAsked) {
    const auto store = std::make_shared<PixelStore>(2, 1, true, 0xFF000000);
    store->setPixel32(1, 0, 0xFFFFFFFF);
    const auto blocky = paint({store, false, PixelSnapping::Auto}, {4, 0, 0, 4, 0, 0});
    const auto smooth = paint({store, true, PixelSnapping::Auto}, {4, 0, 0, 4, 0, 0});
    // Pixel 3 lies at the seam of the two source pixels.
    EXPECT_EQ(at(blocky, 3, 1), 0xFF000000u);
    EXPECT_EQ(at(blocky, 4, 1), 0xFFFFFFFFu);
    const unsigned grey = at(smooth, 3, 1) & 0xFF;
    EXPECT_GT(grey, 0u);
    EXPECT_LT(grey, 255u);
}

TEST(PixelStorePainter, FollowsColourChangesAndNothingShowsNothing) {
    const auto store = std::make_shared<PixelStore>(8, 8, true, 0xFFFFFFFF);
    swf::ColorTransform halfRed;
    halfRed.gMul = 0;
    halfRed.bMul = 0;
    EXPECT_EQ(at(paint({store}, {}, halfRed), 4, 4), 0xFFFF0000u);
    // The store is read when drawn: a change shows at the next paint.
    store->fillRect({0, 0, 4, 8}, 0xFF0000FF);
    EXPECT_EQ(at(paint({store}, {}), 0, 0), 0xFF0000FFu);
    store->dispose();
    EXPECT_EQ(at(paint({store}, {}), 0, 0), 0u);
    EXPECT_EQ(at(paint({}, {}), 0, 0), 0u);
}

}  // namespace
}  // namespace lumigrab::render
