// flash.text as scripts use it: formats over ranges, sizes that follow the text, line
// metrics, style sheets and fonts. Text is measured with the layout's stand-in device metrics
// (half an em a character, a quarter for a space) unless a font is embedded.
#include "player/avm2/display/display_classes.h"
#include "player/avm2/machine.h"
#include "player/text_field.h"

#include "swf/movie.h"

#include "testsupport/swf_text.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::player::avm2 {
namespace {

namespace tags = testing::tags;

// Looks up a public method on self and calls it with self as this, so args excludes the receiver.
Value call(Machine& vm, Value self, const char* method, std::vector<Value> args = {}) {
    return vm.call(vm.getPublic(self, method), self, args);
}

Value make(Machine& vm, const char* cls, std::vector<Value> args = {}) { return vm.construct(vm.definition(cls), args); }

// A machine whose display API plays `movie`.
struct Stage {
    // Without a movie, a one-frame empty movie is used. The display world keeps only a raw
    // pointer, so the movie member keeps the movie alive while the Stage lives.
    explicit Stage(std::shared_ptr<const swf::Movie> m = nullptr) : movie(m ? std::move(m) : empty()) {
        display::world(vm).movie = movie.get();
    }
    static std::shared_ptr<const swf::Movie> empty() {
        // Writes one shown frame and the end tag, then parses the bytes back into a Movie.
        testing::SwfWriter w;
        w.showFrame().end();
        return swf::readMovie(w.fws());
    }
    Value field(const char* text) {
        const Value f = make(vm, "flash.text.TextField");
        vm.setPublic(f, "text", vm.str(text));
        return f;
    }
    std::string text(Value object, const char* name) { return vm.toString(vm.getPublic(object, name)); }
    double number(Value object, const char* name) { return vm.toNumber(vm.getPublic(object, name)); }
    // Reads the stored bounds directly, in twentieths of a pixel, so tests compare against pixels
    // times 20. Unlike reading width, this does not trigger resizing.
    const swf::Rect& box(Value field) { return display::nodeOf(vm, field)->field->settings().bounds; }

    Machine vm;
    std::shared_ptr<const swf::Movie> movie;
};

TEST(Avm2Text, FormatsApplyOverRangesAndReadBackMixedAsNull) {
    Stage s;
    Machine& vm = s.vm;
    // run returns the text of any uncaught error, or an empty string when the work finished.
    const std::string error = vm.run([&] {
        const Value format = make(vm, "flash.text.TextFormat", {vm.str("Arial"), Value::number(20)});
        EXPECT_EQ(s.text(format, "bold"), "null");  // nothing set yet
        const Value f = make(vm, "flash.text.TextField");
        vm.setPublic(f, "defaultTextFormat", format);
        vm.setPublic(f, "text", vm.str("abcdef"));
        const Value whole = call(vm, f, "getTextFormat");
        EXPECT_EQ(s.text(whole, "font"), "Arial");
        EXPECT_EQ(s.number(whole, "size"), 20);
        // Once the field has text, properties left unset in the default read back as concrete
        // values such as false.
        EXPECT_EQ(s.text(whole, "bold"), "false");

        const Value red = make(vm, "flash.text.TextFormat");
        vm.setPublic(red, "color", Value::number(0xff0000));
        vm.setPublic(red, "bold", Value::boolean(true));
        // Colours characters 2 and 3 of "abcdef" red and bold. The end index 4 is exclusive, as
        // the table below confirms.
        call(vm, f, "setTextFormat", {red, Value::number(2), Value::number(4)});
        // 0xff0000 reads back as 16711680. A range covering both formatted and unformatted
        // characters reports null for the properties that differ.
        const struct {
            int begin, end;
            const char* color;
            const char* bold;
        } ranges[] = {
            {2, 4, "16711680", "true"},  // the range set
            {0, 2, "0", "false"},        // untouched, in the default format
            {1, 3, "null", "null"},      // across both: mixed
            {3, -1, "16711680", "true"}, // one character
        };
        for (const auto& r : ranges) {
            SCOPED_TRACE(std::to_string(r.begin) + "," + std::to_string(r.end));
            std::vector<Value> args{Value::number(r.begin)};
            // An end of -1 leaves out the second argument, so only the single character at begin
            // is read.
            if (r.end >= 0) args.push_back(Value::number(r.end));
            const Value got = call(vm, f, "getTextFormat", args);
            EXPECT_EQ(s.text(got, "color"), r.color);
            EXPECT_EQ(s.text(got, "bold"), r.bold);
            EXPECT_EQ(s.text(got, "font"), "Arial");  // the same throughout
        }
        // New text takes the default format again; the text itself is unchanged by formats.
        EXPECT_EQ(s.text(f, "text"), "abcdef");
        // Replacing the text drops the range format, so the colour returns to the default 0.
        vm.setPublic(f, "text", vm.str("xy"));
        EXPECT_EQ(s.text(call(vm, f, "getTextFormat"), "color"), "0");
    });
    EXPECT_EQ(error, "");
}

TEST(Avm2Text, AutoSizeFitsTheBoxWhenItsBoundsAreRead) {
    Stage s;
    Machine& vm = s.vm;
    const std::string error = vm.run([&] {
        // "aa" at 12 pixels is 12 wide: the box is 16 with the gutter on both sides.
        const auto fresh = [&] {
            const Value f = s.field("aa");
            // Each fresh field is 100 pixels wide from x 0, so its right edge sits at 100.
            vm.setPublic(f, "width", Value::number(100));
            return f;
        };
        const Value read = fresh();
        vm.setPublic(read, "autoSize", vm.str("right"));
        // Reading width with right alignment shrinks the box to 16 and keeps the right edge, so
        // the left edge moves to 84.
        EXPECT_EQ(s.number(read, "width"), 16);  // reading sizes it from its right edge
        vm.setPublic(read, "autoSize", vm.str("left"));
        // The earlier right-aligned sizing stands after settling: switching to left does not move
        // the box back, so xMin stays at 84 pixels.
        text::settleFields(vm);
        EXPECT_EQ(s.box(read).xMin, 84 * 20);

        const Value unread = fresh();
        vm.setPublic(unread, "autoSize", vm.str("right"));
        vm.setPublic(unread, "autoSize", vm.str("left"));  // only the last one counts
        // Sizing waits until the bounds are read, so the stored box still ends at 100 pixels.
        EXPECT_EQ(s.box(unread).xMax, 100 * 20);         // not sized yet
        EXPECT_EQ(s.number(unread, "width"), 16);
        // Reading width sized the box with the last mode, left, so its left edge stays at 0.
        EXPECT_EQ(s.box(unread).xMin, 0);

        const Value wrapped = fresh();
        vm.setPublic(wrapped, "autoSize", vm.str("center"));
        vm.setPublic(wrapped, "wordWrap", Value::boolean(true));  // keeps its width
        EXPECT_EQ(s.number(wrapped, "width"), 100);
        EXPECT_EQ(s.text(wrapped, "autoSize"), "center");

        // An unknown mode throws. Only the first 22 characters, "uncaught ArgumentError", are
        // compared, so the rest of the message goes unchecked.
        EXPECT_EQ(vm.run([&] { vm.setPublic(wrapped, "autoSize", vm.str("middle")); }).substr(0, 22),
                  "uncaught ArgumentError");
    });
    EXPECT_EQ(error, "");
}

TEST(Avm2Text, LinesAreMeasuredAsTheyAreLaidOut) {
    Stage s;
    Machine& vm = s.vm;
    const std::string error = vm.run([&] {
        // Each "\r" ends a line, giving three lines of two characters.
        const Value f = s.field("ab\rcd\ref");
        EXPECT_EQ(s.number(f, "numLines"), 3);
        // 12 pixels: 10.8 above the baseline, 2.64 below.
        const Value metrics = call(vm, f, "getLineMetrics", {Value::number(1)});
        // x is the 2-pixel gutter, and width is two characters at half of 12 pixels each. height
        // is ascent plus descent: 10.8 + 2.64 = 13.44.
        EXPECT_DOUBLE_EQ(s.number(metrics, "x"), 2);
        EXPECT_DOUBLE_EQ(s.number(metrics, "width"), 12);
        EXPECT_DOUBLE_EQ(s.number(metrics, "ascent"), 10.8);
        EXPECT_DOUBLE_EQ(s.number(metrics, "height"), 13.44);
        const struct {
            double x, y;
            int line;
        } points[] = {{5, 3, 0}, {5, 16, 1}, {5, 30, 2}, {5, 60, -1}, {-1, 3, -1}};
        for (const auto& p : points) {
            EXPECT_EQ(vm.toInt32(call(vm, f, "getLineIndexAtPoint", {Value::number(p.x), Value::number(p.y)})), p.line)
                << p.x << "," << p.y;
        }
        // A line's text keeps its ending "\r".
        EXPECT_EQ(vm.toString(call(vm, f, "getLineText", {Value::number(1)})), "cd\r");
        vm.setPublic(f, "height", Value::number(32));
        EXPECT_EQ(s.number(f, "bottomScrollV"), 2);  // the third line does not fit in 32 - 2
        EXPECT_EQ(s.number(f, "maxScrollV"), 2);
        EXPECT_NE(vm.run([&] { call(vm, f, "getLineMetrics", {Value::number(3)}); }).find("RangeError"),
                  std::string::npos);
    });
    EXPECT_EQ(error, "");
}

TEST(Avm2Text, StyleSheetsStyleHtmlTextByTagAndClass) {
    Stage s;
    Machine& vm = s.vm;
    const std::string error = vm.run([&] {
        const Value sheet = make(vm, "flash.text.StyleSheet");
        call(vm, sheet, "parseCSS", {vm.str("Red { color: #ff0000 } .big { font-size: 30px; font-weight: bold }")});
        // The selector written as Red is found under red, so tag names match regardless of case.
        EXPECT_EQ(s.text(call(vm, sheet, "getStyle", {vm.str("red")}), "color"), "#ff0000");
        // transform turns a style object into a TextFormat, with "30px" becoming size 30.
        EXPECT_EQ(vm.toString(s.vm.getPublic(call(vm, sheet, "transform", {call(vm, sheet, "getStyle", {vm.str(".big")})}), "size")), "30");

        const Value f = make(vm, "flash.text.TextField");
        vm.setPublic(f, "styleSheet", sheet);
        // The "r" at index 0 takes the red tag's style, and the "b" at index 1 takes the big
        // class.
        vm.setPublic(f, "htmlText", vm.str("<red>r</red><p class='big'>b</p>"));
        const Value r = call(vm, f, "getTextFormat", {Value::number(0)});
        EXPECT_EQ(s.number(r, "color"), 0xff0000);
        const Value b = call(vm, f, "getTextFormat", {Value::number(1)});
        EXPECT_EQ(s.number(b, "size"), 30);
        EXPECT_EQ(s.text(b, "bold"), "true");
    });
    EXPECT_EQ(error, "");
}

TEST(Avm2Text, FontsListTheMovieEmbedsWithTheirStyle) {
    testing::SwfWriter w;
    // Two embedded fonts share the name Boxes, and each has a glyph only for A. The second differs
    // only by its style flags.
    w.tag(tags::DefineFont3, testing::FontBody("Boxes").glyph(U'A', 10240).body(1));
    w.tag(tags::DefineFont3, testing::FontBody("Boxes").style(true, false).glyph(U'A', 10240).body(2));
    w.showFrame().end();
    Stage s(swf::readMovie(w.fws()));
    Machine& vm = s.vm;
    const std::string error = vm.run([&] {
        const Value fonts = call(vm, vm.definition("flash.text.Font"), "enumerateFonts");
        ASSERT_EQ(s.number(fonts, "length"), 2);
        // Reads the array's second element directly; the expectations below show it is the bold
        // face defined second.
        const Value bold = fonts.o->elements[1];
        EXPECT_EQ(s.text(bold, "fontName"), "Boxes");
        EXPECT_EQ(s.text(bold, "fontStyle"), "bold");
        EXPECT_EQ(s.text(bold, "fontType"), "embedded");
        // hasGlyphs needs a glyph for every character, so "AB" fails on B.
        EXPECT_TRUE(toBoolean(call(vm, bold, "hasGlyphs", {vm.str("AA")})));
        EXPECT_FALSE(toBoolean(call(vm, bold, "hasGlyphs", {vm.str("AB")})));
    });
    EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace lumigrab::player::avm2
