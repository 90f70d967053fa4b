#include "player/text_layout.h"

#include "swf/html_text.h"
#include "swf/movie.h"

#include "testsupport/swf_text.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::player {
namespace {

namespace tags = testing::tags;

// Two fonts named "Boxes": font 1's A is half an em wide, font 2's a quarter; at 20 pixels,
// 16 pixels above the baseline and 4 below.
std::shared_ptr<const swf::Movie> boxes() {
    testing::SwfWriter w;
    w.tag(tags::DefineFont3, testing::FontBody("Boxes").glyph(U'A', 10240).glyph(U' ', 5120).body(1));
    w.tag(tags::DefineFont3, testing::FontBody("Boxes").glyph(U'A', 5120).body(2));
    w.showFrame().end();
    return swf::readMovie(w.fws());
}

swf::EditText field(double widthPixels) {
    swf::EditText e;
    e.bounds = {0, static_cast<std::int32_t>(widthPixels * 20), 0, 2000};
    e.useOutlines = true;
    e.wordWrap = true;
    e.multiline = true;
    return e;
}

TEST(TextLayout, LinesWrapAlignAndMeasureAsTheyAreDrawn) {
    const auto movie = boxes();
    swf::TextFormat format;
    format.face = "Boxes";
    format.size = 400;
    const struct {
        const char* what;
        double width;
        swf::TextAlign align;
        double letterSpacing;
        std::size_t lines;
        double firstX;  // pixels
        double textWidth;
    } cases[] = {
        // A line is 2 + 40 pixels wide before it wraps: "AA AA" is 45.
        {"wraps at the space", 44, swf::TextAlign::Left, 0, 2, 2, 20},
        {"fits", 60, swf::TextAlign::Left, 0, 1, 2, 45},
        // Alignment moves the lines, it does not widen the text.
        {"centred in what is left of the gutter", 44, swf::TextAlign::Center, 0, 2, 13, 20},
        {"letter spacing after every character", 100, swf::TextAlign::Left, 2, 1, 2, 55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        swf::TextFormat f = format;
        f.align = c.align;
        f.letterSpacing = c.letterSpacing * 20;
        TextMetrics metrics(*movie);
        const TextLayout layout = layoutText(field(c.width), swf::plainTextRuns("AA AA", f), metrics);
        ASSERT_EQ(layout.lines.size(), c.lines);
        EXPECT_DOUBLE_EQ(layout.lines.front().x / 20, c.firstX);
        EXPECT_DOUBLE_EQ(layout.runs.front().glyphs.front().x / 20, c.firstX);
        EXPECT_DOUBLE_EQ(layout.textWidth / 20, c.textWidth);
        EXPECT_DOUBLE_EQ(layout.textHeight / 20, 20.0 * c.lines);
    }
}

TEST(TextLayout, OfFontsSharingANameTheFieldsOwnMeasuresItsText) {
    const auto movie = boxes();
    swf::TextFormat format;
    format.face = "Boxes";
    format.size = 400;
    TextMetrics metrics(*movie);
    EXPECT_DOUBLE_EQ(metrics.advance(format, true, U'A'), 200);
    metrics.preferFont(2);
    EXPECT_DOUBLE_EQ(metrics.advance(format, true, U'A'), 100);
    EXPECT_EQ(metrics.embedded(format, false).font, nullptr);

    // A movie of ActionScript 3 knows its fonts by name: the first of the name draws.
    swf::Movie as3 = *movie;
    as3.abc.emplace_back();
    TextMetrics byName(as3);
    byName.preferFont(2);
    EXPECT_DOUBLE_EQ(byName.advance(format, true, U'A'), 200);
}

}  // namespace
}  // namespace lumigrab::player
