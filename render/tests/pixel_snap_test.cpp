#include "render/cairo_owners.h"
#include "render/pixel_snap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// A glyph "0" a pixel and a half wide, as text a few pixels high draws it: its counter is
// narrower than a pixel yet holds the centre of pixel (4, 2). Only the pixels whose centres the
// outline covers are inked, under either fill rule; the two rings turn opposite ways, as a
// font's outer and inner outlines do.
TEST(PixelSnap, CoveredPixelCentresAloneAreInkedWhateverTheFeatureSize) {
    using Ring = std::vector<std::pair<double, double>>;
    const Ring outer{{4.82, 3.62}, {5.01, 3.11}, {5.01, 2.36}, {4.82, 1.84}, {4.25, 1.65},
                     {3.68, 1.84}, {3.48, 2.36}, {3.48, 3.11}, {3.68, 3.62}, {4.25, 3.81}};
    const Ring counter{{4.0, 3.37},  {3.93, 3.07}, {3.93, 2.39}, {4.0, 2.09},  {4.25, 2.0},
                       {4.49, 2.09}, {4.57, 2.39}, {4.57, 3.07}, {4.49, 3.37}, {4.25, 3.46}};
    const std::vector<std::string> expected{"......", "......", "...#..", "....#.", "......", "......"};
    for (const cairo_fill_rule_t rule : {CAIRO_FILL_RULE_EVEN_ODD, CAIRO_FILL_RULE_WINDING}) {
        SCOPED_TRACE(rule);
        const SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 6, 6));
        const CairoPtr cr(cairo_create(surface.get()));
        for (const Ring* ring : {&outer, &counter}) {
            cairo_move_to(cr.get(), ring->front().first, ring->front().second);
            for (const auto& [x, y] : *ring) {
                cairo_line_to(cr.get(), x, y);
            }
            cairo_close_path(cr.get());
        }
        coverPixelCentres(cr.get(), rule);
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
        cairo_fill(cr.get());
        cairo_surface_flush(surface.get());
        std::vector<std::string> inked;
        for (int y = 0; y < 6; ++y) {
            const unsigned char* row = cairo_image_surface_get_data(surface.get()) +
                                       static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface.get());
            std::string line;
            for (int x = 0; x < 6; ++x) {
                line += row[x] == 255 ? '#' : row[x] == 0 ? '.' : '?';
            }
            inked.push_back(line);
        }
        EXPECT_EQ(inked, expected);
    }
}

}  // namespace
}  // namespace lumigrab::render
