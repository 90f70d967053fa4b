#include "device_font.h"

#include "swf/html_text.h"
#include "swf/utf8.h"

#include <cairo-ft.h>

#include <algorithm>

namespace lumigrab::render {
namespace {

// Faces tried for one family before giving up on a character.
constexpr int kMaxFallbacks = 16;
// Size system faces are measured at.
constexpr double kMeasureSize = 1024.0;

using PatternPtr = std::unique_ptr<FcPattern, FontconfigDestroy>;

}  // namespace

// The generic names stand for the faces players use on the desktop systems movies were made
// on; fontconfig maps those names to faces of the same metrics, or to its own sans, serif and
// monospace when it has none.
std::string systemFamily(const std::string& movieFamily) {
    if (movieFamily == "_sans") {
        return "Arial,sans-serif";
    }
    if (movieFamily == "_serif" || movieFamily.empty()) {
        return "Times New Roman,serif";
    }
    if (movieFamily == "_typewriter") {
        return "Courier New,monospace";
    }
    return movieFamily;
}

// Players draw _sans with a face taller than the metric-compatible stand-ins: its lines sit
// about a sixth of an em lower in the field than the stand-in's own ascent would put them.
std::optional<std::pair<double, double>> genericLineExtents(const std::string& movieFamily) {
    if (movieFamily == "_sans") {
        return std::make_pair(1.069, 0.293);
    }
    return std::nullopt;
}

const std::vector<DeviceFonts::Entry>& DeviceFonts::chain(const Key& key) {
    if (const auto it = chains_.find(key); it != chains_.end()) {
        return it->second;
    }
    std::vector<Entry> entries;
    const PatternPtr pattern(FcPatternCreate());
    const std::string family = systemFamily(std::get<0>(key));
    // A list of names, first choice first, as fontconfig's own pattern syntax writes them.
    std::size_t from = 0;
    while (from <= family.size()) {
        const std::size_t comma = std::min(family.find(',', from), family.size());
        const std::string name = family.substr(from, comma - from);
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        from = comma + 1;
    }
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, std::get<1>(key) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, std::get<2>(key) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, FontconfigDestroy> fonts(
        FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    for (int i = 0; fonts && i < fonts->nfont && i < kMaxFallbacks; ++i) {
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) {
            continue;
        }
        const PatternPtr rendered(FcFontRenderPrepare(nullptr, pattern.get(), fonts->fonts[i]));
        if (!rendered) {
            continue;
        }
        Entry entry;
        entry.charset.reset(FcCharSetCopy(charset));
        entry.face.reset(cairo_ft_font_face_create_for_pattern(rendered.get()));
        entries.push_back(std::move(entry));
    }
    return chains_.emplace(key, std::move(entries)).first->second;
}

cairo_font_face_t* DeviceFonts::face(const std::string& family, bool bold, bool italic, char32_t code) {
    const auto& entries = chain({family, bold, italic});
    if (entries.empty()) {
        return nullptr;
    }
    for (const Entry& entry : entries) {
        if (FcCharSetHasChar(entry.charset.get(), code)) {
            return entry.face.get();
        }
    }
    return entries.front().face.get();
}

cairo_scaled_font_t* DeviceFonts::measuring(cairo_font_face_t* face) {
    auto& scaled = measuring_[face];
    if (!scaled) {
        cairo_matrix_t size;
        cairo_matrix_t identity;
        cairo_matrix_init_scale(&size, kMeasureSize, kMeasureSize);
        cairo_matrix_init_identity(&identity);
        const std::unique_ptr<cairo_font_options_t, decltype(&cairo_font_options_destroy)> options(
            cairo_font_options_create(), cairo_font_options_destroy);
        cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
        scaled.reset(cairo_scaled_font_create(face, &size, &identity, options.get()));
    }
    return scaled.get();
}

double DeviceFonts::advance(cairo_font_face_t* face, char32_t code) {
    const auto key = std::make_pair(face, code);
    if (const auto it = advances_.find(key); it != advances_.end()) {
        return it->second;
    }
    cairo_text_extents_t extents{};
    cairo_scaled_font_text_extents(measuring(face), swf::encodeUtf8(code).c_str(), &extents);
    return advances_.emplace(key, extents.x_advance / kMeasureSize).first->second;
}

std::pair<double, double> DeviceFonts::extents(cairo_font_face_t* face) {
    cairo_font_extents_t fe{};
    cairo_scaled_font_extents(measuring(face), &fe);
    return {fe.ascent / kMeasureSize, fe.descent / kMeasureSize};
}

}  // namespace lumigrab::render
