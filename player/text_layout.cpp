/*
 * Measures characters and lays a text field's formatted runs out into lines and positioned glyphs.
 * TextMetrics picks an embedded font for a format, or falls back to fixed device-font proportions,
 * and caches the pick per face and style until preferFont changes the field's own font. layoutText
 * first turns the runs into paragraphs of measured characters, then breaks each paragraph greedily
 * into lines. It records each line's box and each glyph's x, grouped into runs that share a format
 * and a baseline.
 */
#include "text_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

namespace lumigrab::player {
namespace {

constexpr double kGutter = kFieldGutter;

// One character ready for line breaking; `advance` already holds the letter spacing and the
// kerning towards the next character of the same run.
struct Item {
    char32_t code = 0;
    const swf::TextFormat* format = nullptr;
    double advance = 0;
};

// Compares byte by byte with std::tolower, so only single-byte letters match regardless of case.
bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool isSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u3000'; }

}  // namespace

// Without outlines no embedded font is used. A result is cached even when no font matched, so a
// missing face is looked up once per style.
TextMetrics::Embedded TextMetrics::embedded(const swf::TextFormat& format, bool useOutlines) {
    if (!useOutlines) {
        return {};
    }
    const auto key = std::make_tuple(format.face, format.bold, format.italic);
    if (const auto it = embedded_.find(key); it != embedded_.end()) {
        return it->second;
    }
    // Of the fonts of that name, the style nearest the one asked for: the slant matters more
    // than the weight.
    std::array<Embedded, 4> byMatch;
    for (const auto& [id, character] : movie_->characters) {
        const auto* font = std::get_if<swf::Font>(&character);
        // Font names match whatever their case.
        if (font == nullptr || !font->hasOutlines() || !sameName(font->name, format.face)) {
            continue;
        }
        // The slot index scores the match: 2 for the same slant plus 1 for the same weight. For a
        // bold upright request, a bold italic font lands in slot 1 and a plain upright one in slot
        // 2, so the plain upright one wins.
        Embedded& slot = byMatch[(font->italic == format.italic ? 2 : 0) + (font->bold == format.bold ? 1 : 0)];
        // Of fonts that share a name, the field's own draws it, else the first defined. Movies
        // of ActionScript 3 know their fonts by name only: the first defined draws.
        const std::optional<std::uint16_t> own = movie_->abc.empty() ? fieldFont_ : std::nullopt;
        // The preferred id always takes the slot. Otherwise the lowest id wins, unless the slot
        // already holds the preferred font.
        if (slot.font == nullptr || id == own || (slot.id != own && id < slot.id)) {
            slot = {id, font};
        }
    }
    Embedded best;
    for (const Embedded& e : byMatch) {
        // Later slots score higher, so the last filled slot is the nearest style.
        if (e.font != nullptr) best = e;
    }
    return embedded_.emplace(key, best).first->second;
}

void TextMetrics::preferFont(std::optional<std::uint16_t> id) {
    fieldFont_ = id;
    // The cached picks depend on the preferred font, so they are dropped.
    embedded_.clear();
}

double TextMetrics::deviceAdvance(const swf::TextFormat&, char32_t code) {
    return code == U' ' ? 0.25 : 0.5;
}

std::pair<double, double> TextMetrics::deviceExtents(const swf::TextFormat&) { return {0.9, 0.22}; }

// The glyph's advance is scaled from the font's em square to the format size: a glyph half an em
// wide at size 400 advances 200 twips. A character the font lacks takes no width.
double TextMetrics::advance(const swf::TextFormat& format, bool useOutlines, char32_t code) {
    if (const Embedded e = embedded(format, useOutlines); e.font != nullptr) {
        const swf::Glyph* glyph = e.font->glyphFor(code);
        if (glyph == nullptr) {
            return 0;
        }
        const double scale = format.size / e.font->emSquare;
        if (glyph->advance) {
            return *glyph->advance * scale;
        }
        // With no advance stored, the glyph's rightmost edge point stands in for its width.
        double right = 0;
        for (const swf::Edge& edge : glyph->edges) {
            right = std::max({right, static_cast<double>(edge.from.x), static_cast<double>(edge.to.x)});
        }
        return right * scale;
    }
    return deviceAdvance(format, code) * format.size;
}

double TextMetrics::kerning(const swf::TextFormat& format, bool useOutlines, char32_t first, char32_t second) {
    if (!format.kerning) {
        return 0;
    }
    const Embedded e = embedded(format, useOutlines);
    return e.font == nullptr ? 0.0 : e.font->kerningFor(first, second) * format.size / e.font->emSquare;
}

std::pair<double, double> TextMetrics::extents(const swf::TextFormat& format, bool useOutlines) {
    if (const Embedded e = embedded(format, useOutlines); e.font != nullptr) {
        const double scale = format.size / e.font->emSquare;
        // A font that gives no ascent or descent is taken as 0.8 and 0.2 of an em.
        return {e.font->ascent.value_or(0.8 * e.font->emSquare) * scale,
                e.font->descent.value_or(0.2 * e.font->emSquare) * scale};
    }
    const auto [ascent, descent] = deviceExtents(format);
    return {ascent * format.size, descent * format.size};
}

TextLayout layoutText(const swf::EditText& field, const std::vector<swf::TextRun>& runs, TextMetrics& faces) {
    const bool outlines = field.useOutlines;
    const double boxWidth = static_cast<double>(field.bounds.xMax) - field.bounds.xMin;
    std::vector<std::vector<Item>> paragraphs(1);
    const swf::TextFormat* lastFormat = nullptr;
    for (const swf::TextRun& run : runs) {
        lastFormat = &run.format;
        // A newline ends its paragraph as a zero-width item, so every paragraph but the last ends
        // with one.
        for (const char32_t raw : run.text) {
            if (raw == U'\n') {
                paragraphs.back().push_back({raw, &run.format, 0});
                paragraphs.emplace_back();
                continue;
            }
            const char32_t c = field.password ? U'*' : raw;
            auto& paragraph = paragraphs.back();
            // Kerning joins only characters of the same run, since formats are compared by
            // address.
            if (!paragraph.empty() && paragraph.back().format == &run.format) {
                paragraph.back().advance += faces.kerning(run.format, outlines, paragraph.back().code, c);
            }
            paragraph.push_back({c, &run.format, faces.advance(run.format, outlines, c) + run.format.letterSpacing});
        }
    }
    TextLayout layout;
    std::vector<LaidRun>& out = layout.runs;
    // Without any run there is nothing to size a line by, so the layout is left empty. A run with
    // empty text still counts and gives one empty line.
    if (lastFormat == nullptr) {
        return layout;
    }
    std::size_t paragraphStart = 0;
    double top = kGutter;
    for (const std::vector<Item>& paragraph : paragraphs) {
        // An empty paragraph takes the last run's format for its height and alignment.
        const swf::TextFormat* paragraphFormat = paragraph.empty() ? lastFormat : paragraph.front().format;
        std::size_t start = 0;
        bool firstLine = true;
        do {
            const double indent = firstLine ? field.indent : 0.0;
            // Lines may run into the right gutter before they wrap, as players lay them out.
            const double available = boxWidth - kGutter - field.leftMargin - field.rightMargin - indent;
            // Greedy breaking at the last space that fits; a word longer than the line breaks anywhere.
            std::size_t end = start;
            std::size_t lastBreak = start;
            double width = 0;
            while (end < paragraph.size() && paragraph[end].code != U'\n') {
                const double next = width + paragraph[end].advance;
                // A line always takes at least one character, and a space never breaks a line, so
                // trailing spaces may overrun the box. Trace of "AA AA" with A 10 px, space 5 px
                // and 42 available: widths 10, 20, 25 (break after the space), 35; the last A
                // would reach 45, so the line ends after the space.
                if (field.wordWrap && next > available && end > start && !isSpace(paragraph[end].code)) {
                    if (lastBreak > start) {
                        end = lastBreak;
                    }
                    break;
                }
                width = next;
                ++end;
                if (isSpace(paragraph[end - 1].code)) {
                    lastBreak = end;
                }
            }
            // Trailing spaces stay in the line's character range but add nothing to its width or
            // glyphs.
            std::size_t visibleEnd = end;
            while (visibleEnd > start && isSpace(paragraph[visibleEnd - 1].code)) {
                --visibleEnd;
            }
            double ascent = 0;
            double descent = 0;
            double lineWidth = 0;
            for (std::size_t i = start; i < end; ++i) {
                const auto [a, d] = faces.extents(*paragraph[i].format, outlines);
                ascent = std::max(ascent, a);
                descent = std::max(descent, d);
                if (i < visibleEnd) {
                    lineWidth += paragraph[i].advance;
                }
            }
            // An empty line is as tall as its paragraph's format.
            if (start == end) {
                std::tie(ascent, descent) = faces.extents(*paragraphFormat, outlines);
            }
            double x = kGutter + field.leftMargin + indent;
            const swf::TextAlign align = paragraphFormat->align;
            if (align == swf::TextAlign::Right) {
                x += available - lineWidth;
            } else if (align == swf::TextAlign::Center) {
                // Centring 20 pixels in 42 moves x from 2 to 13.
                x += (available - lineWidth) / 2;
            }
            const double baseline = top + ascent;
            layout.lines.push_back({x, top, lineWidth, ascent, descent, field.leading, paragraphStart + start,
                                    paragraphStart + end});
            // Alignment moves a line within the box; it does not make the text wider.
            layout.textWidth = std::max(layout.textWidth, field.leftMargin + indent + lineWidth);
            for (std::size_t i = start; i < visibleEnd; ++i) {
                // A new laid run starts wherever the format or the baseline changes.
                if (out.empty() || out.back().format != paragraph[i].format || out.back().baseline != baseline) {
                    out.push_back({paragraph[i].format, baseline, 0, {}});
                }
                out.back().glyphs.push_back({paragraph[i].code, x, paragraph[i].advance, paragraphStart + i});
                out.back().width += paragraph[i].advance;
                x += paragraph[i].advance;
            }
            top = baseline + descent + field.leading;
            start = end;
            // Leading spaces of a wrapped line are dropped only when wrapping is on.
            while (start < paragraph.size() && isSpace(paragraph[start].code) && field.wordWrap) {
                ++start;
            }
            firstLine = false;
        } while (start < paragraph.size() && paragraph[start].code != U'\n');
        paragraphStart += paragraph.size();
    }
    if (!layout.lines.empty()) {
        const LaidLine& last = layout.lines.back();
        // The height runs from the first line's top to the last line's descent and leaves out the
        // last line's leading. For two 20-pixel lines starting at 2, 22 + 20 - 2 gives 40.
        layout.textHeight = last.top + last.ascent + last.descent - kGutter;
    }
    return layout;
}

}  // namespace lumigrab::player
