#include "render/cairo_owners.h"
#include "render/pixel_snap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace lumigrab::render {
namespace {

TEST(PixelSnap, PointsMoveToTheCentreOfTheirPixel) {
    const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4));
    const CairoPtr cr(cairo_create(surface.get()));
    cairo_move_to(cr.get(), 3.7, -0.2);
    cairo_curve_to(cr.get(), 1.0, 1.99, 2.5, 2.5, -3.01, 7.0);
    snapPathToPixelCentres(cr.get());
    const PathPtr path(cairo_copy_path(cr.get()));
    ASSERT_EQ(path->num_data, 6);
    const double expected[][2] = {{3.5, -0.5}, {1.5, 1.5}, {2.5, 2.5}, {-3.5, 7.5}};
    const int at[] = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(path->data[at[i]].point.x, expected[i][0]) << i;
        EXPECT_DOUBLE_EQ(path->data[at[i]].point.y, expected[i][1]) << i;
    }
}

// A pixel-wide line on a pixel edge would smear over two half-covered rows; hinted it fills one.
TEST(PixelSnap, OnePixelLineOnAnEdgeFillsOneRow) {
    const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
    const CairoPtr cr(cairo_create(surface.get()));
    cairo_move_to(cr.get(), 0, 4.0);
    cairo_line_to(cr.get(), 8, 4.0);
    snapPathToPixelCentres(cr.get());
    cairo_set_line_width(cr.get(), 1.0);
    cairo_stroke(cr.get());
    cairo_surface_flush(surface.get());
    const auto alphaAt = [&](int x, int y) {
        const unsigned char* row = cairo_image_surface_get_data(surface.get()) +
                                   static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface.get());
        return reinterpret_cast<const std::uint32_t*>(row)[x] >> 24;
    };
    EXPECT_EQ(alphaAt(3, 4), 255U);
    EXPECT_EQ(alphaAt(3, 3), 0U);
    EXPECT_EQ(alphaAt(3, 5), 0U);
}

}  // namespace
}  // namespace lumigrab::render
