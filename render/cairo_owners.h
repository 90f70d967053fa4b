// Owners of cairo objects, so that every one is released on every path.
#pragma once

#include <cairo.h>

#include <memory>

namespace lumigrab::render {

struct CairoDestroy {
    void operator()(cairo_t* p) const { cairo_destroy(p); }
    void operator()(cairo_surface_t* p) const { cairo_surface_destroy(p); }
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};

using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDestroy>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, CairoDestroy>;
using PathPtr = std::unique_ptr<cairo_path_t, CairoDestroy>;

}  // namespace lumigrab::render
