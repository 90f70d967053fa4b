// Movie names drawn under the thumbnails of a contact sheet, with the renderer's system fonts.
#pragma once

#include "render/device_font.h"

#include <cairo.h>

#include <string_view>

namespace lumigrab::cli {

class SheetLabels {
public:
    // Draws `text` (UTF-8) in black from (x, baseline), cut with "…" where it would pass `maxWidth`.
    void draw(cairo_t* cr, std::string_view text, double x, double baseline, double size, double maxWidth);

private:
    render::DeviceFonts fonts_;
};

}  // namespace lumigrab::cli
