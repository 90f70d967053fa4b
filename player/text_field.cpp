/*
 * Builds and edits the settings and formats a text field starts from. defaultFormat turns a
 * field's EditText settings into a FieldFormat, and withParagraph writes a format's paragraph
 * values back into the settings. splitRunsAt cuts formatted runs at a character index so that a
 * range can be formatted on its own.
 */
#include "text_field.h"

namespace lumigrab::player {

FieldFormat defaultFormat(const swf::Movie& movie, const swf::EditText& settings, bool html) {
    FieldFormat f;
    // A font id that names no character, or a character that is not a font, leaves the face, bold
    // and italic at their defaults.
    if (settings.fontId) {
        const swf::Character* c = movie.find(*settings.fontId);
        if (const auto* font = c != nullptr ? std::get_if<swf::Font>(c) : nullptr) {
            f.text.face = font->name;
            // HTML text says its style with <b> and <i>: the field's font gives the face only,
            // so that a field whose font is the bold one still draws its plain runs plain.
            f.text.bold = font->bold && !html;
            f.text.italic = font->italic && !html;
        }
    } else {
        // With no font id, the field names its font by class, and that name is taken as the face.
        f.text.face = settings.fontClass;
    }
    f.text.size = settings.fontHeight;
    f.text.color = settings.color;
    f.text.align = settings.align;
    f.paragraph = {settings.leftMargin, settings.rightMargin, settings.indent, settings.leading};
    return f;
}

swf::EditText withParagraph(swf::EditText settings, const ParagraphFormat& paragraph) {
    settings.leftMargin = paragraph.leftMargin;
    settings.rightMargin = paragraph.rightMargin;
    settings.indent = paragraph.indent;
    settings.leading = paragraph.leading;
    return settings;
}

swf::EditText scriptField(double widthTwips, double heightTwips) {
    swf::EditText e;
    e.bounds = {0, static_cast<std::int32_t>(widthTwips), 0, static_cast<std::int32_t>(heightTwips)};
    e.fontClass = "Times New Roman";
    e.fontHeight = 240;
    return e;
}

void splitRunsAt(std::vector<swf::TextRun>& runs, std::size_t at) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::size_t size = runs[i].text.size();
        // Only an index strictly inside a run cuts it; for example, runs "abc" and "def" cut at 4
        // become "abc", "d", "ef". An index of 0, on a run boundary or past the end changes
        // nothing.
        if (at > start && at < start + size) {
            swf::TextRun tail{runs[i].text.substr(at - start), runs[i].format};
            runs[i].text.resize(at - start);
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
        start += size;
    }
}

const char* alignName(swf::TextAlign align) {
    switch (align) {
    case swf::TextAlign::Right: return "right";
    case swf::TextAlign::Center: return "center";
    case swf::TextAlign::Justify: return "justify";
    case swf::TextAlign::Left: break;
    }
    // Left, and any value outside the four named ones, read as "left".
    return "left";
}

}  // namespace lumigrab::player
