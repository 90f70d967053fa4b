#include "sheet_label.h"

#include <string>
#include <vector>

namespace lumigrab::cli {
namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence stands for U+FFFD.
std::vector<char32_t> codePoints(std::string_view s)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : c & (0x7Fu >> n);
        bool valid = true;
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            valid = valid && (b & 0xC0u) == 0x80u;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        out.push_back(valid ? cp : U'\uFFFD');
        i += valid ? n : 1;
    }
    return out;
}

std::string utf8(char32_t cp)
{
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

}  // namespace

void SheetLabels::draw(cairo_t* cr, std::string_view text, double x, double baseline, double size, double maxWidth)
{
    const std::vector<char32_t> chars = codePoints(text);
    const auto widthOf = [&](char32_t cp) {
        cairo_font_face_t* face = fonts_.face("_sans", false, false, cp);
        return face == nullptr ? 0.0 : fonts_.advance(face, cp) * size;
    };
    double total = 0;
    for (const char32_t cp : chars) total += widthOf(cp);
    const double ellipsis = widthOf(U'…');
    const bool cut = total > maxWidth;

    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, size);
    double pen = x;
    const auto show = [&](char32_t cp) {
        cairo_font_face_t* face = fonts_.face("_sans", false, false, cp);
        if (face == nullptr) return;
        cairo_set_font_face(cr, face);
        cairo_move_to(cr, pen, baseline);
        cairo_show_text(cr, utf8(cp).c_str());
        pen += fonts_.advance(face, cp) * size;
    };
    for (const char32_t cp : chars) {
        if (cut && pen + widthOf(cp) + ellipsis > x + maxWidth) {
            show(U'…');
            break;
        }
        show(cp);
    }
    cairo_restore(cr);
}

}  // namespace lumigrab::cli
