// Fonts the system supplies for text whose movie carries no outlines: the family a movie names
// (or the stand-ins for _sans, _serif and _typewriter) matched through fontconfig, with the
// fallbacks fontconfig sorts after it for characters the first face lacks (CJK among them).
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lumigrab::render {

struct FontconfigDestroy {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
    void operator()(FcFontSet* p) const { FcFontSetDestroy(p); }
    void operator()(FcCharSet* p) const { FcCharSetDestroy(p); }
    void operator()(cairo_font_face_t* p) const { cairo_font_face_destroy(p); }
};

// What a family name stands for with fontconfig: the player's generic names mapped, an
// empty name as the serif face players use when a field names none.
std::string systemFamily(const std::string& movieFamily);

// The ascent and descent per unit of size that players lay out a generic family's lines with,
// whatever face stands in for it here; none for other names, whose own face measures them.
std::optional<std::pair<double, double>> genericLineExtents(const std::string& movieFamily);

class DeviceFonts {
public:
    // The face that draws `code` in the family and style, the first face of the family when
    // none has it. Null only when fontconfig finds no font at all.
    cairo_font_face_t* face(const std::string& family, bool bold, bool italic, char32_t code);

    // Measures of a face per unit of size, without hinting so that they scale: the advance of
    // `code`, and the ascent and descent.
    double advance(cairo_font_face_t* face, char32_t code);
    std::pair<double, double> extents(cairo_font_face_t* face);

private:
    struct Entry {
        std::unique_ptr<FcCharSet, FontconfigDestroy> charset;
        std::unique_ptr<cairo_font_face_t, FontconfigDestroy> face;
    };
    using Key = std::tuple<std::string, bool, bool>;
    const std::vector<Entry>& chain(const Key& key);

    struct ScaledDestroy {
        void operator()(cairo_scaled_font_t* p) const { cairo_scaled_font_destroy(p); }
    };
    cairo_scaled_font_t* measuring(cairo_font_face_t* face);

    std::map<Key, std::vector<Entry>> chains_;
    std::map<cairo_font_face_t*, std::unique_ptr<cairo_scaled_font_t, ScaledDestroy>> measuring_;
    std::map<std::pair<cairo_font_face_t*, char32_t>, double> advances_;
};

}  // namespace lumigrab::render
