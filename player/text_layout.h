// Lays a text field's runs out in lines: word wrap, margins, indent, leading, letter spacing
// and alignment. Both the painter and scripts (textWidth, autoSize, scrolling...) lay text out
// here, so that what scripts measure is what is drawn; the faces that measure characters come
// through TextMetrics: the movie's embedded fonts here, device faces from whoever draws them.
#pragma once

#include "swf/html_text.h"
#include "swf/movie_data.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lumigrab::player {

// Fields keep two pixels between their edge and the text.
inline constexpr double kFieldGutter = 40.0;

// Measures characters in the face a run's format resolves to: the embedded font of that name
// and style when the field draws with outlines, a device face otherwise.
class TextMetrics {
public:
    explicit TextMetrics(const swf::Movie& movie) : movie_(&movie) {}
    virtual ~TextMetrics() = default;
    TextMetrics(const TextMetrics&) = delete;
    TextMetrics& operator=(const TextMetrics&) = delete;

    struct Embedded {
        std::uint16_t id = 0;
        const swf::Font* font = nullptr;
    };
    // The embedded font of that name and style with outlines, when the field draws with them;
    // of that name in another style when none has the style.
    Embedded embedded(const swf::TextFormat& format, bool useOutlines);
    // The field's own font: among fonts of the same name and style, the one that draws.
    void preferFont(std::optional<std::uint16_t> id);

    // Twips.
    double advance(const swf::TextFormat& format, bool useOutlines, char32_t code);
    // The embedded font's adjustment between two characters, when the format asks for kerning.
    double kerning(const swf::TextFormat& format, bool useOutlines, char32_t first, char32_t second);
    // Ascent and descent in twips.
    std::pair<double, double> extents(const swf::TextFormat& format, bool useOutlines);

    const swf::Movie& movie() const { return *movie_; }

protected:
    // A device face's advance of `code` and its ascent and descent, per unit of size. Without a
    // painter's faces, an average advance and the usual extents stand in.
    virtual double deviceAdvance(const swf::TextFormat& format, char32_t code);
    virtual std::pair<double, double> deviceExtents(const swf::TextFormat& format);

private:
    const swf::Movie* movie_;
    std::optional<std::uint16_t> fieldFont_;
    std::map<std::tuple<std::string, bool, bool>, Embedded> embedded_;
};

struct LaidGlyph {
    char32_t code = 0;
    double x = 0;  // twips from the field's left edge
    double advance = 0;
    std::size_t index = 0;  // into the text of the runs
};

struct LaidRun {
    const swf::TextFormat* format = nullptr;  // points into the runs laid out
    double baseline = 0;                      // twips from the field's top edge
    double width = 0;
    std::vector<LaidGlyph> glyphs;
};

// One line, in twips from the field's top left corner.
struct LaidLine {
    double x = 0;  // where its text starts
    double top = 0;
    double width = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    std::size_t firstChar = 0;  // index into the text of the runs
    std::size_t endChar = 0;
};

struct TextLayout {
    std::vector<LaidRun> runs;
    std::vector<LaidLine> lines;
    // The text's extent without the gutter, as scripts read textWidth and textHeight.
    double textWidth = 0;
    double textHeight = 0;
};

TextLayout layoutText(const swf::EditText& field, const std::vector<swf::TextRun>& runs, TextMetrics& metrics);

}  // namespace lumigrab::player
