/*
 * Tests the readers for fonts, static and editable text, HTML field text and placement filters on
 * hand-built tag bodies. Most of them wrap the bodies in a one-frame movie with movieWith, read it
 * back, and look the result up by character id. The glyph-limit test also calls readStaticText on
 * its own, so the thrown ParseError can be seen before the movie reader swallows it.
 */
#include "swf/bit_reader.h"
#include "swf/filter.h"
#include "swf/html_text.h"
#include "swf/movie_data.h"
#include "swf/text.h"

#include "swf_text.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

namespace lumigrab::swf {
namespace {

using testing::Bytes;
using testing::FontBody;
using testing::SwfWriter;
namespace tags = testing::tags;

// Wraps the definitions in a 2000 by 2000 twip frame followed by one ShowFrame and End, and reads
// the movie back.
std::shared_ptr<const Movie> movieWith(const std::vector<std::pair<std::uint16_t, testing::ByteVector>>& defs) {
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000);
    for (const auto& [code, body] : defs) {
        w.tag(code, body);
    }
    return readMovie(w.showFrame().end().fws());
}

// Looks up a character and takes it as the variant alternative T; std::get throws when the id
// holds another kind.
template <typename T>
const T& character(const Movie& movie, std::uint16_t id) {
    const Character* c = movie.find(id);
    EXPECT_NE(c, nullptr);
    return std::get<T>(*c);
}

TEST(FontReader, DefineFont3KeepsOutlinesCodesAndLayoutInItsLargerEm) {
    FontBody font("Boxes");
    font.glyph(U'A', 10240).glyph(U'\u4e2d', 20480);
    const auto movie = movieWith({{tags::DefineFont3, font.body(1)}});
    const Font& f = character<Font>(*movie, 1);
    EXPECT_EQ(f.name, "Boxes");
    EXPECT_DOUBLE_EQ(f.emSquare, 20480.0);
    ASSERT_EQ(f.glyphs.size(), 2U);
    EXPECT_EQ(f.glyphs[1].code, U'\u4e2d');
    EXPECT_EQ(f.glyphFor(U'\u4e2d'), &f.glyphs[1]);
    EXPECT_EQ(f.glyphFor(U'Z'), nullptr);
    EXPECT_EQ(f.glyphs[0].advance, 10240.0);
    EXPECT_EQ(f.glyphs[0].edges.size(), 4U);
    EXPECT_EQ(f.ascent, 16384.0);
    EXPECT_EQ(f.descent, 4096.0);
}

TEST(FontReader, DefineFontInfoNamesAFirstFormFontAndGivesItsCodes) {
    testing::ShapeBody glyph;
    glyph.fill(Bytes().u8(0).rgb(0, 0, 0));
    glyph.fill1(1).rect(0, -700, 500, 0);
    const testing::ByteVector shape = glyph.records();
    Bytes font;
    // The body is id 3, then two 16-bit offsets counted from the table's start. The table is 4
    // bytes, so the first glyph sits at 4 and the second at 4 + shape.size().
    font.u16(3).u16(4).u16(static_cast<std::uint16_t>(4 + shape.size())).raw(shape).raw(shape);
    Bytes info;
    // The info body is id 3, a 5-byte name and a flags byte, then one byte per glyph code. Tag 13
    // is DefineFontInfo.
    info.u16(3).u8(5).str("Serif", false).u8(0x02).u8('x').u8('y');  // bold, narrow codes
    const auto movie = movieWith({{tags::DefineFont, font}, {13, info}});
    const Font& f = character<Font>(*movie, 3);
    EXPECT_EQ(f.name, "Serif");
    EXPECT_TRUE(f.bold);
    // First-form fonts keep the 1024 em square.
    EXPECT_DOUBLE_EQ(f.emSquare, 1024.0);
    ASSERT_EQ(f.glyphs.size(), 2U);
    EXPECT_EQ(f.glyphs[1].code, U'y');
}

TEST(FontReader, GlyphsAreReadFromTheirOffsetsWhateverTheirOrder) {
    // Each glyph shape ends with its own end record: the table may store glyph 1 before glyph 0.
    const auto shape = [](std::int32_t width) {
        testing::ShapeBody glyph;
        glyph.fill(Bytes().u8(0).rgb(0, 0, 0));
        glyph.fill1(1).rect(0, -700, width, 0);
        return glyph.records();
    };
    const testing::ByteVector wide = shape(500);
    const testing::ByteVector narrow = shape(300);
    // DefineFont2 without layout: two 16-bit offsets and the code table's from the table's start.
    const auto at = [](std::size_t offset) { return static_cast<std::uint16_t>(offset); };
    Bytes font;
    // The header ends with a glyph count of 2. The table then holds three 16-bit offsets, 6 bytes,
    // so glyph 1 (narrow) starts at 6 and glyph 0 (wide) at 6 + narrow.size(). The codes follow
    // both shapes.
    font.u16(3).u8(0).u8(0).u8(1).str("X", false).u16(2);
    font.u16(at(6 + narrow.size())).u16(6).u16(at(6 + narrow.size() + wide.size())).raw(narrow).raw(wide).u8('a').u8('b');
    const auto movie = movieWith({{tags::DefineFont2, font}});
    const Font& f = character<Font>(*movie, 3);
    ASSERT_EQ(f.glyphs.size(), 2U);
    const auto right = [](const Glyph& g) {
        std::int32_t x = 0;
        for (const Edge& e : g.edges) x = std::max({x, e.from.x, e.to.x});
        return x;
    };
    // Glyph 0 is the shape its offset points to, the wide one stored second, not the first shape
    // in the body.
    EXPECT_EQ(right(f.glyphs[0]), 500);
    EXPECT_EQ(right(f.glyphs[1]), 300);
}

TEST(FontReader, AFontWhoseGlyphsLieOutsideItIsLeftUndefined) {
    Bytes font;
    // The font has one glyph at offset 4 and a code table offset of 0x7000, far beyond the body.
    // Reading fails, and the movie leaves id 4 without a character.
    font.u16(4).u8(0x84).u8(0).u8(1).str("X", false).u16(1).u16(4).u16(0x7000);  // code table far past the end
    const auto movie = movieWith({{tags::DefineFont3, font}});
    EXPECT_EQ(movie->find(4), nullptr);
}

TEST(TextReader, RecordsCarryFontColourAndHeightAndContinueThePen) {
    testing::BitWriter glyphs;
    glyphs.ub(8, 0).sb(16, 300).ub(8, 1).sb(16, 500);
    testing::BitWriter second;
    second.ub(8, 1).sb(16, 200);
    Bytes text;
    text.u16(2).rect(0, 2000, 0, 400).matrix(0, 0).u8(8).u8(16);
    // The 0x8f record sets font, colour, x and y, the bits readStaticText tests. Height is read
    // because the font bit is set. The colour takes four bytes because this is DefineText2. The
    // record then holds two glyphs with 8-bit indices and 16-bit advances.
    text.u8(0x8f).u16(1).rgba(255, 0, 0, 128).s16(40).s16(300).u16(480).u8(2).bits(glyphs);
    // The 0x80 record sets none of these bits, so it inherits font, colour, height and y, and its
    // x is where the first record's pen stopped. The final 0 byte ends the records.
    text.u8(0x80).u8(1).bits(second).u8(0);
    FontBody font("Boxes");
    font.glyph(U'A', 10240).glyph(U'B', 10240);
    const auto movie = movieWith({{tags::DefineFont3, font.body(1)}, {tags::DefineText2, text}});
    const StaticText& t = character<StaticText>(*movie, 2);
    ASSERT_EQ(t.records.size(), 2U);
    EXPECT_EQ(t.records[0].glyphs[1].advance, 500);
    EXPECT_EQ(t.records[1].fontId, 1);
    EXPECT_EQ(t.records[1].color, (Rgba{255, 0, 0, 128}));
    EXPECT_DOUBLE_EQ(t.records[1].height, 480);
    EXPECT_DOUBLE_EQ(t.records[1].x, 840);  // 40 + 300 + 500
    EXPECT_DOUBLE_EQ(t.records[1].y, 300);
}

TEST(EditTextReader, ReadsFlagsLayoutAndText) {
    const auto movie = movieWith({{tags::DefineEditText,
                                   testing::editTextBody(5, 3000, 600, 0x40 | 0x20, 0x08 | 0x02 | 0x01, 1, 360,
                                                         "<b>hi</b>")}});
    const EditText& e = character<EditText>(*movie, 5);
    EXPECT_TRUE(e.wordWrap && e.multiline && e.border && e.html && e.useOutlines);
    EXPECT_FALSE(e.password);
    EXPECT_EQ(e.fontId, 1);
    EXPECT_DOUBLE_EQ(e.fontHeight, 360);
    EXPECT_EQ(e.color, (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(e.bounds.xMax, 3000);
    EXPECT_EQ(e.initialText, "<b>hi</b>");
}

TEST(HtmlText, ParsesTheSubsetFieldsAccept) {
    TextFormat base;
    base.face = "Base";
    // The first paragraph is centred; its close adds a newline, which is why the second
    // paragraph's font run is left-aligned. Entities decode, including a hex character reference,
    // and br gives a newline. The unknown tag is dropped while its text is kept.
    const auto runs = htmlTextRuns(
        "<P ALIGN='center'>a<b>b<i>c</i></b>&lt;&#x4E2D;&amp;</p><p><font face=\"Mono\" size=\"+2\" color=\"#ff0000\">"
        "d<br>e</font><u>f</u><unknown>g</unknown>",
        base);
    std::u32string all;
    for (const auto& r : runs) all += r.text;
    EXPECT_EQ(all, U"abc<\u4e2d&\nd\nefg");
    ASSERT_GE(runs.size(), 5U);
    EXPECT_EQ(runs[0].format.align, TextAlign::Center);
    EXPECT_TRUE(runs[1].format.bold);
    EXPECT_FALSE(runs[1].format.italic);
    EXPECT_TRUE(runs[2].format.bold && runs[2].format.italic);
    const auto mono = std::find_if(runs.begin(), runs.end(), [](const TextRun& r) { return r.format.face == "Mono"; });
    ASSERT_NE(mono, runs.end());
    // size="+2" is relative to the base format's size.
    EXPECT_DOUBLE_EQ(mono->format.size, 280);
    EXPECT_EQ(mono->format.color, (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(mono->format.align, TextAlign::Left);
    // After </font> and <u> the base face is in force again.
    EXPECT_TRUE(runs.back().format.face == "Base");
}

TEST(HtmlText, MalformedMarkupKeepsTheTextBeforeIt) {
    // A tag cut at the end keeps the text before it. An unknown entity stays literal. Stray
    // closing tags vanish. A byte that starts no UTF-8 sequence comes out as the code point of the
    // same value.
    const std::vector<std::pair<std::string, std::u32string>> cases{
        {"ab<font size=", U"ab"},
        {"a&bogus;b", U"a&bogus;b"},
        {"a</b></p>b", U"ab"},
        {"caf\xc3\xa9 \xff", U"caf\u00e9 \u00ff"},
    };
    for (const auto& [html, text] : cases) {
        SCOPED_TRACE(html);
        std::u32string all;
        for (const auto& r : htmlTextRuns(html, {})) all += r.text;
        EXPECT_EQ(all, text);
    }
}

TEST(FilterReader, GradientFiltersInAPlacementLeaveTheFollowingFieldsInPlace) {
    Bytes gradient;
    // Two gradient stops, ratios 0 and 255, then 16.16 blur fields, angle, distance, an 8.8
    // strength and a flags byte. The whole variable-length filter must be consumed for the fields
    // after it to line up.
    gradient.u8(2).rgba(0, 0, 0, 0).rgba(255, 0, 0, 255).u8(0).u8(255);
    gradient.u32(2 << 16).u32(2 << 16).u32(0).u32(1 << 16).fixed8(1).u8(0x21);
    Bytes place;
    // The body holds a filter count of 2 and the gradient filter. A second filter follows, read as
    // a blur per the assertion, with two 32-bit fields and a flags byte. The blend mode byte comes
    // last, so a misread filter would show as a wrong blend mode.
    place.u8(0x02).u8(0x01 | 0x02).u16(1).u16(7).u8(2).u8(4).raw(gradient.data()).u8(1).u32(0).u32(0).u8(0x08);
    place.u8(3);  // multiply
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::PlaceObject3, place).showFrame().end();
    const auto movie = readMovie(w.fws());
    const auto& p = std::get<PlaceObject>(movie->timeline.frames[0].tags[0]);
    ASSERT_EQ(p.filters->size(), 2U);
    const auto& glow = std::get<GradientGlowFilter>((*p.filters)[0]);
    EXPECT_EQ(glow.gradient[1].ratio, 255);
    EXPECT_TRUE(std::holds_alternative<BlurFilter>((*p.filters)[1]));
    EXPECT_EQ(p.blendMode, BlendMode::Multiply);
}

TEST(TextReader, GlyphsOfOneTextStopAtTheirLimit) {
    // Glyph fields 0 bits wide: each record of 255 glyphs costs two bytes.
    const auto text = [](int records) {
        Bytes body;
        body.rect(0, 100, 0, 100).matrix(0, 0).u8(0).u8(0);
        for (int i = 0; i < records; ++i) {
            body.u8(0x80).u8(255);
        }
        return body.u8(0).data();
    };
    const auto body = text(392);
    BitReader fits(body, "DefineText");
    EXPECT_EQ(readStaticText(fits, tags::DefineText).records.size(), 392U);
    const auto tooMany = text(393);
    BitReader beyond(tooMany, "DefineText");
    try {
        readStaticText(beyond, tags::DefineText);
        // The failure comes from the count check on record 393, before that record's glyphs are
        // read.
        FAIL() << "a text of 100215 glyphs was read";
    } catch (const ParseError& e) {
        EXPECT_NE(std::string(e.what()).find("100000 glyphs in one text (limit)"), std::string::npos) << e.what();
    }
    // In a movie the text is left undefined, as any character that cannot be read.
    const auto movie = movieWith({{tags::DefineText, Bytes().u16(1).raw(tooMany)}});
    EXPECT_EQ(movie->find(1), nullptr);
}

}  // namespace
}  // namespace lumigrab::swf
