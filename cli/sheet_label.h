// Movie names drawn under the thumbnails of a contact sheet, with the renderer's system fonts.
#pragma once

#include "render/text/device_font.h"

#include <cairo.h>

#include <functional>
#include <string>
#include <string_view>

namespace lumigrab::cli {

// `text` as it fits into `maxWidth`: whole, or its start and its end with "…" between them, so
// that both the start of a long name and its end (a version, the extension) stay readable.
std::u32string shortenInMiddle(std::u32string_view text, double maxWidth, const std::function<double(char32_t)>& widthOf);

class SheetLabels {
public:
    // Draws `text` (UTF-8) in black from (x, baseline), shortened in the middle to `maxWidth`.
    void draw(cairo_t* cr, std::string_view text, double x, double baseline, double size, double maxWidth);

private:
    render::DeviceFonts fonts_;
};

}  // namespace lumigrab::cli
