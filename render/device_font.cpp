/*
 * Picks system font faces for device text. A movie's family name is mapped to a fontconfig family,
 * and fontconfig sorts the installed fonts against it. Up to kMaxFallbacks of them are kept for
 * each family, weight and slant as cairo faces, each with its character set. chain builds and
 * caches that list once per key; face walks it for the first face that covers a character.
 */
#include "device_font.h"

#include <cairo-ft.h>

namespace lumigrab::render {
namespace {

// Faces tried for one family before giving up on a character.
constexpr int kMaxFallbacks = 16;

using PatternPtr = std::unique_ptr<FcPattern, FontconfigDestroy>;

}  // namespace

// Maps the movie's generic device font names onto fontconfig's generic families; an empty name
// becomes serif, and any other name passes through unchanged, e.g. "Arial" stays "Arial".
std::string systemFamily(const std::string& movieFamily) {
    if (movieFamily == "_sans") {
        return "sans-serif";
    }
    if (movieFamily == "_serif" || movieFamily.empty()) {
        return "serif";
    }
    if (movieFamily == "_typewriter") {
        return "monospace";
    }
    return movieFamily;
}

const std::vector<DeviceFonts::Entry>& DeviceFonts::chain(const Key& key) {
    if (const auto it = chains_.find(key); it != chains_.end()) {
        return it->second;
    }
    std::vector<Entry> entries;
    const PatternPtr pattern(FcPatternCreate());
    const std::string family = systemFamily(std::get<0>(key));
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, std::get<1>(key) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, std::get<2>(key) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Config substitution, then default substitution, fill the pattern in before sorting, the
    // order fontconfig expects for a match pattern.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    // With trim set, FcFontSort drops fonts that add no characters beyond those before them, so
    // each kept face covers something new; a null set leaves the chain empty.
    const std::unique_ptr<FcFontSet, FontconfigDestroy> fonts(
        FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
    for (int i = 0; fonts && i < fonts->nfont && i < kMaxFallbacks; ++i) {
        FcCharSet* charset = nullptr;
        // A font without a charset cannot say which characters it has, so it is skipped.
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) {
            continue;
        }
        // Merges the requested pattern into the matched font so the cairo face carries the
        // asked-for properties.
        const PatternPtr rendered(FcFontRenderPrepare(nullptr, pattern.get(), fonts->fonts[i]));
        if (!rendered) {
            continue;
        }
        Entry entry;
        entry.charset.reset(FcCharSetCopy(charset));
        entry.face.reset(cairo_ft_font_face_create_for_pattern(rendered.get()));
        entries.push_back(std::move(entry));
    }
    // Even an empty list is stored, so a family with no match is not sorted again on the next
    // call.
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
    // No face claims the character, so the closest match is used anyway rather than drawing
    // nothing.
    return entries.front().face.get();
}

}  // namespace lumigrab::render
