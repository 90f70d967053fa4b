#include "render/frame_renderer.h"
#include "swf/movie_data.h"

#include "testsupport/swf_shapes.h"
#include "testsupport/swf_text.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::render {
namespace {

using testing::Bytes;
using testing::FontBody;
using testing::SwfWriter;
namespace tags = testing::tags;

constexpr std::uint32_t kGreen = 0xff00ff00;
constexpr std::uint32_t kRed = 0xffff0000;
constexpr std::uint32_t kBlue = 0xff0000ff;

// A 100 x 100 pixel stage on a green background with font 1: 'A' half an em wide and 0.7 em
// tall, a space a quarter em wide.
SwfWriter stageWithFont(const std::string& name = "Boxes") {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    FontBody font(name);
    font.glyph(U'A', 10240).glyph(U' ', 5120, 0);
    w.tag(tags::DefineFont3, font.body(1));
    return w;
}

codecs::Image render(SwfWriter& w, std::uint16_t character) {
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(character).matrix(0, 0)).showFrame().end();
    return renderFrame(swf::readMovie(w.fws()), 0, 100, 100);
}

TEST(TextRender, StaticTextDrawsEachGlyphAtItsAdvance) {
    SwfWriter w = stageWithFont();
    testing::BitWriter glyphs;
    glyphs.ub(8, 0).sb(16, 400).ub(8, 0).sb(16, 400);
    Bytes text;
    text.u16(2).rect(0, 2000, 0, 2000).matrix(0, 0).u8(8).u8(16);
    text.u8(0x8f).u16(1).rgba(255, 0, 0, 255).s16(100).s16(600).u16(400).u8(2).bits(glyphs).u8(0);
    w.tag(tags::DefineText2, text);
    const codecs::Image image = render(w, 2);
    // 20-pixel em: glyphs 10 pixels wide from x 5 and 25, from 14 pixels above the baseline at 30.
    EXPECT_EQ(image.at(10, 25), kRed);
    EXPECT_EQ(image.at(30, 25), kRed);
    EXPECT_EQ(image.at(20, 25), kGreen);
    EXPECT_EQ(image.at(10, 12), kGreen);
    EXPECT_EQ(image.at(10, 32), kGreen);
}

TEST(TextRender, EachGlyphSitsOnAWholeTwipOfTheStage) {
    // Text scaled to a quarter puts its glyph at a quarter twip and its right edge an eighth of
    // a twip past the centre of pixel 10 (210 twips). Placed on the whole twip, as players place
    // each glyph, the edge falls short of that centre and the pixel stays unpainted.
    SwfWriter w = stageWithFont();
    testing::BitWriter glyphs;
    glyphs.ub(8, 0).sb(16, 0);
    Bytes text;
    text.u16(2).rect(0, 2000, 0, 2000).matrix(0, 0).u8(8).u8(16);
    text.u8(0x8f).u16(1).rgba(255, 0, 0, 255).s16(1).s16(2000).u16(1679).u8(1).bits(glyphs).u8(0);
    w.tag(tags::DefineText2, text);
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(2).matrix(0, 0, 0.25, 0.25)).showFrame().end();
    const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100, std::nullopt, Edges::Crisp);
    EXPECT_EQ(image.at(0, 20), kRed);
    EXPECT_EQ(image.at(9, 20), kRed);
    EXPECT_EQ(image.at(10, 20), kGreen);
}

TEST(TextRender, FieldsWrapAtTheLastSpaceThatFits) {
    struct Case {
        std::uint8_t flags;
        std::uint8_t flags2;
        std::uint32_t secondLine;  // where the second word lands when wrapped
        std::uint32_t firstLineRight;
        std::uint32_t pastTheBox;  // cut off unless the field sizes itself to its text
    };
    // "AA AA" at 20 pixels is 45 pixels wide; the field is 40.
    for (const Case c : {Case{0x40 | 0x20, 0x01, kBlue, kGreen, kGreen}, Case{0x20, 0x01, kGreen, kBlue, kGreen},
                         Case{0x20, 0x40 | 0x01, kGreen, kBlue, kBlue}}) {
        SCOPED_TRACE(int(c.flags) * 256 + c.flags2);
        SwfWriter w = stageWithFont();
        w.tag(tags::DefineEditText, testing::editTextBody(2, 800, 2000, c.flags, c.flags2, 1, 400, "AA AA"));
        const codecs::Image image = render(w, 2);
        // Two pixels of gutter; lines 20 pixels apart with baselines at 18 and 38.
        EXPECT_EQ(image.at(12, 12), kBlue);
        EXPECT_EQ(image.at(12, 30), c.secondLine);
        EXPECT_EQ(image.at(32, 12), c.firstLineRight);
        EXPECT_EQ(image.at(44, 12), c.pastTheBox);
    }
}

TEST(TextRender, AFieldThatMasksMasksWithItsGlyphsPastItsBox) {
    // "AA AA" (45 pixels) in a field 40 pixels wide that neither wraps nor sizes itself, as the
    // clip of a red square over the whole stage.
    SwfWriter w = stageWithFont();
    w.tag(tags::DefineEditText, testing::editTextBody(2, 800, 2000, 0, 0x01, 1, 400, "AA AA"));
    testing::ShapeBody red;
    red.fill1(red.fill(Bytes().u8(0x00).rgba(255, 0, 0, 255))).rect(0, 0, 2000, 2000);
    w.tag(tags::DefineShape3, red.body(3, 0, 2000, 0, 2000));
    w.tag(tags::PlaceObject2, Bytes().u8(0x46).u16(1).u16(2).matrix(0, 0).u16(2));
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(2).u16(3).matrix(0, 0)).showFrame().end();
    const codecs::Image image = renderFrame(swf::readMovie(w.fws()), 0, 100, 100, std::nullopt, Edges::Crisp);
    EXPECT_EQ(image.at(12, 12), kRed);
    EXPECT_EQ(image.at(44, 12), kRed);  // the last glyph, past the box
    EXPECT_EQ(image.at(12, 30), kGreen);
}

TEST(TextRender, KerningPairsApplyWhereTheFormatAsksForThem) {
    for (const bool kerning : {false, true}) {
        SCOPED_TRACE(kerning);
        SwfWriter w;
        w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
        FontBody font("Boxes");
        font.glyph(U'A', 10240).kern(U'A', U'A', -5120);
        w.tag(tags::DefineFont3, font.body(1));
        const std::string html = std::string("<font kerning='") + (kerning ? "1" : "0") + "'>AA</font>";
        w.tag(tags::DefineEditText, testing::editTextBody(2, 2000, 2000, 0, 0x02 | 0x01, 1, 400, html));
        const codecs::Image image = render(w, 2);
        // The second glyph starts 10 pixels after the first, or 5 with the pair's adjustment.
        EXPECT_EQ(image.at(20, 12), kerning ? kGreen : kBlue);
        EXPECT_EQ(image.at(8, 12), kBlue);
    }
}

TEST(TextRender, HtmlRunsTakeTheirStyleFromTheirTagsNotFromTheFieldsFont) {
    // The field names the bold font, as authoring tools name the font of its first run; the
    // plain run after </b> draws with the plain font of the same name, which alone has 'B'.
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    w.tag(tags::DefineFont3, FontBody("Boxes").style(true, false).glyph(U'A', 10240).body(1));
    w.tag(tags::DefineFont3, FontBody("Boxes").glyph(U'B', 10240).body(3));
    w.tag(tags::DefineFont3, FontBody("Boxes").style(false, true).glyph(U'C', 10240).body(4));
    w.tag(tags::DefineEditText, testing::editTextBody(2, 2000, 2000, 0, 0x02 | 0x01, 1, 400, "<b>A</b>B<i>C</i>"));
    const codecs::Image image = render(w, 2);
    // 20-pixel em, two pixels of gutter: glyphs 10 pixels wide from x 2, 12 and 22.
    EXPECT_EQ(image.at(7, 12), kBlue);
    EXPECT_EQ(image.at(17, 12), kBlue);
    EXPECT_EQ(image.at(27, 12), kBlue);
    EXPECT_EQ(image.at(37, 12), kGreen);
}

TEST(TextRender, SystemFacesDrawFieldsWithoutOutlinesInsideTheirBox) {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    w.tag(tags::DefineFont3, FontBody("_sans").body(1));
    w.tag(tags::DefineEditText,
          testing::editTextBody(2, 1200, 600, 0, 0x08 | 0x02, 1, 360, "<font color='#ff0000'>Hi \xe4\xb8\xad</font>"));
    const codecs::Image image = render(w, 2);
    int red = 0;
    int blue = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            const std::uint32_t p = image.at(x, y);
            const bool inside = x <= 60 && y <= 30;
            if (!inside) {
                EXPECT_EQ(p, kGreen) << x << "," << y;
            } else if (p == kRed) {
                ++red;
            } else if (p == kBlue) {
                ++blue;
            }
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(blue, 0);
    EXPECT_EQ(image.at(0, 10), 0xff000000) << "the border";
    EXPECT_EQ(image.at(50, 25), 0xffffffff) << "the background";
}

// Players lay out _sans lines with an ascent of 1.069 em, whatever face stands in here: at 20
// pixels under two of gutter the baseline sits at 23.4, not at the stand-in's own ascent.
TEST(TextRender, SansLinesSitWherePlayersPutThem) {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 255, 0));
    w.tag(tags::DefineFont3, FontBody("_sans").body(1));
    w.tag(tags::DefineEditText, testing::editTextBody(2, 1200, 1000, 0, 0x02, 1, 400, "<font color='#ff0000'>H</font>"));
    const codecs::Image image = render(w, 2);
    int lowest = -1;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 60; ++x) {
            if (image.at(x, y) == kRed) {
                lowest = y;
            }
        }
    }
    EXPECT_EQ(lowest, 22);
}

}  // namespace
}  // namespace lumigrab::render
