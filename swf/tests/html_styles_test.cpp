/*
 * Tests parseCss, which turns CSS text into a map from each selector to its properties, and
 * htmlTextRuns, which uses such a sheet to style HTML text. Rules apply by tag name, by class, and
 * by a tag name joined to a class, and formatting written inline in the HTML wins over a class.
 */
#include "swf/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace lumigrab::swf {
namespace {

TEST(StyleSheets, CssTextGivesRulesByEachSelector) {
    const auto sheet = parseCss(" p, .note { font-size: 12px; color:#FF0000 }\n.big{font-weight:bold;} ");
    ASSERT_TRUE(sheet);
    // The selector list "p, .note" gives one entry per selector, so two rules make three entries.
    ASSERT_EQ(sheet->size(), 3u);
    // Hyphenated property names come back in camel case, with font-size stored as fontSize, and
    // the value text is kept as written.
    EXPECT_EQ(sheet->at("p").at("fontSize"), "12px");
    EXPECT_EQ(sheet->at(".note").at("color"), "#FF0000");
    EXPECT_EQ(sheet->at(".big").at("fontWeight"), "bold");
    // An unclosed or unopened block, an empty selector or a property without a colon makes the
    // whole parse fail.
    for (const char* broken : {"p { color: red", "p color: red }", "{ color: red }", "p { color }"}) {
        EXPECT_FALSE(parseCss(broken)) << broken;
    }
}

TEST(StyleSheets, TagsTakeTheStylesOfTheirNameAndClasses) {
    const StyleSheet sheet = {{".red", {{"color", "#FF0000"}}},
                              {".small", {{"fontSize", "10"}}},
                              {"p", {{"textAlign", "center"}}},
                              {"span.under", {{"textDecoration", "underline"}}}};
    // The expected size of 200 for a fontSize of 10, beside the default 240, is a factor of 20.
    // Class names match case by case, so Red finds nothing, and span.under applies to a span but
    // not to a p.
    const struct {
        const char* html;
        Rgba color;
        double size;
        bool underline;
        TextAlign align;
    } cases[] = {
        {"<span class=\"red\">a</span>", {255, 0, 0, 255}, 240, false, TextAlign::Left},
        {"<span class=\" red  small \">a</span>", {255, 0, 0, 255}, 200, false, TextAlign::Left},
        {"<span class=\"Red\">a</span>", {0, 0, 0, 255}, 240, false, TextAlign::Left},
        {"<span class=\"under\">a</span>", {0, 0, 0, 255}, 240, true, TextAlign::Left},
        {"<p class=\"under\">a</p>", {0, 0, 0, 255}, 240, false, TextAlign::Center},
        {"<span class=\"red\"><font color=\"#00FF00\">a</font></span>", {0, 255, 0, 255}, 240, false, TextAlign::Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        const auto runs = htmlTextRuns(c.html, {}, &sheet);
        ASSERT_FALSE(runs.empty());
        const TextFormat& f = runs.front().format;
        EXPECT_EQ(f.color, c.color);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.underline, c.underline);
        EXPECT_EQ(f.align, c.align);
    }
    // Without a style sheet, classes change nothing.
    EXPECT_EQ(htmlTextRuns("<span class=\"red\">a</span>", {}).front().format, TextFormat{});
}

}  // namespace
}  // namespace lumigrab::swf
