// The faces text fields draw with: the movie's embedded fonts, and system faces through
// fontconfig for device text, measured as they will be drawn.
#pragma once

#include "device_font.h"
#include "player/text_layout.h"

namespace lumigrab::render {

class TextFaces : public player::TextMetrics {
public:
    TextFaces(const swf::Movie& movie, DeviceFonts& deviceFonts) : TextMetrics(movie), deviceFonts_(&deviceFonts) {}

    // The system face that draws `code` in the format's family and style; null when
    // fontconfig finds none.
    cairo_font_face_t* device(const swf::TextFormat& format, char32_t code) {
        return deviceFonts_->face(format.face, format.bold, format.italic, code);
    }

protected:
    double deviceAdvance(const swf::TextFormat& format, char32_t code) override;
    std::pair<double, double> deviceExtents(const swf::TextFormat& format) override;

private:
    DeviceFonts* deviceFonts_;
};

}  // namespace lumigrab::render
