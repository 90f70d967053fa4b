/*
 * Drives text fields from scripts and checks what they report. movieWith builds a one-frame movie
 * that defines the font "Boxes", has the script create the fields tf and out with createTextField,
 * and then runs the test's own script. Most checks write an expression into out.text and read that
 * field from the stage, so numbers, flags, null and undefined are all compared as text. The
 * helpers assemble action sequences: reading a variable, getting or setting a member, and calling
 * a method with its arguments pushed last to first ahead of the count, owner and name. Another
 * test binds a field to a variable, and a third renders a turned field and counts its pixels.
 */
#include "player/tests/scripted_stage.h"
#include "player/text_field.h"
#include "render/frame_renderer.h"

#include "swf/action.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_text.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumigrab::player::avm1 {
namespace {

using testing::Actions;
using testing::SwfWriter;
namespace tags = testing::tags;
namespace op = swf::op;
using Arg = std::variant<std::string_view, std::int32_t>;

// A field made by createTextField at depth d is found on the stage at kScriptDepth + d; out, at
// depth 2, is read at kScriptDepth + 2.
constexpr std::uint16_t kScriptDepth = 16384;

Actions get(std::string_view name) { return Actions().push({name}).op(op::GetVariable); }

Actions member(const Actions& owner, std::string_view name) {
    return Actions().raw(owner).push({name}).op(op::GetMember);
}

Actions setMember(const Actions& owner, std::string_view name, const Actions& value) {
    return Actions().raw(owner).push({name}).raw(value).op(op::SetMember);
}

Actions value(Arg v) { return Actions().push({v}); }

// owner.NAME(args), its result left on the stack.
Actions call(const Actions& owner, std::string_view name, const std::vector<Actions>& args = {}) {
    Actions a;
    // Each argument is a whole action sequence, so it can be a nested call or a new TextFormat.
    // The arguments run last to first so the first one ends up nearest the count.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        a.raw(*it);
    }
    // The count goes on before the owner's actions and the method name, so CallMethod finds name,
    // owner, count and then the arguments.
    return a.push({static_cast<std::int32_t>(args.size())}).raw(owner).push({name}).op(op::CallMethod);
}

Actions callAndDrop(const Actions& owner, std::string_view name, const std::vector<Actions>& args = {}) {
    return call(owner, name, args).op(op::Pop);
}

// new TextFormat(args)
Actions textFormat(const std::vector<Actions>& args) {
    Actions a;
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        a.raw(*it);
    }
    // NewObject takes the class name "TextFormat" and the count, then that many arguments.
    return a.push({static_cast<std::int32_t>(args.size()), "TextFormat"}).op(op::NewObject);
}

Actions null() { return Actions().op(0x96, testing::Bytes().u8(2).data()); }

// Font "Boxes": A half an em wide, B a quarter; 16 pixels above the baseline and 4 below at
// 20 pixels.
SwfWriter movieWith(const Actions& script) {
    SwfWriter w;
    w.frameSize(0, 4000, 0, 4000);
    // A's advance of 10240 is twice B's 5120. At 20 pixels that makes A 10 pixels wide and B 5.
    w.tag(tags::DefineFont3, testing::FontBody("Boxes").glyph(U'A', 10240).glyph(U'B', 5120).body(1));
    // tf is a 100 x 40 box at (10, 20); out, at depth 2, is the field each case writes its answer
    // into.
    const Actions make = Actions()
                             .raw(callAndDrop(get("_root"), "createTextField",
                                              {value("tf"), value(1), value(10), value(20), value(100), value(40)}))
                             .raw(callAndDrop(get("_root"), "createTextField",
                                              {value("out"), value(2), value(0), value(0), value(10), value(10)}));
    // The fields are made in the same action block, ahead of the test's script, so the script can
    // already use them.
    w.tag(tags::DoAction, Actions().raw(make).raw(script).body()).showFrame().end();
    return w;
}

TEST(TextFields, AVariableThatDoesNotExistTakesTheTextOfItsBoundField) {
    // A field bound to _root.log (a path, as test harnesses write it) with the text "hi", then
    // on the next frame: _root.log = _root.log + "!"; stop();
    SwfWriter w;
    w.version(5).frameSize(0, 4000, 0, 4000);
    // The field shows "hi" and is bound to _root.log. No such variable exists, so reading
    // _root.log on the next frame gives the field's text, and the append writes "hi!" back through
    // the binding.
    w.tag(tags::DefineEditText, testing::editTextBody(9, 800, 200, 0, 0, 0, 240, "hi", "_root.log"));
    w.tag(tags::PlaceObject2, testing::Bytes().u8(0x06).u16(1).u16(9).matrix(0, 0)).showFrame();
    const Actions append =
        setMember(get("_root"), "log", Actions().raw(member(get("_root"), "log")).push({"!"}).op(op::Add2));
    w.tag(tags::DoAction, Actions().raw(append).op(op::Stop).body()).showFrame().end();
    ScriptedStage stage(w);
    // The first frame places the field; the second runs the append and stops.
    stage.play(2);
    ASSERT_TRUE(stage.at(1).text);
    EXPECT_EQ(stage.at(1).text->value, "hi!");
}

TEST(TextFields, ScriptsMakeFormatAndMeasureFields) {
    const Actions tf = get("tf");
    const Actions boxes20 = textFormat({value("Boxes"), value(20)});
    const Actions embedBoxes = Actions()
                                   .raw(setMember(tf, "embedFonts", Actions().push({1}).op(0x12).op(0x12)))
                                   .raw(callAndDrop(tf, "setNewTextFormat", {boxes20}));
    const struct {
        const char* what;
        Actions setup;
        Actions expression;
        std::string expected;
    } cases[] = {
        {"made at its place and size", {}, member(tf, "_x").raw(member(tf, "_width")).op(op::Add2), "110"},
        {"its width is its box's", setMember(tf, "_width", value(50)),
         member(tf, "_width").raw(member(tf, "_xscale")).op(op::Add2), "150"},
        {"border colour", setMember(tf, "borderColor", value(0xff00ff)), member(tf, "borderColor"), "16711935"},
        {"no background at first", {}, member(tf, "background"), "false"},
        {"autoSize true is left", setMember(tf, "autoSize", Actions().push({1}).op(0x12).op(0x12)),
         member(tf, "autoSize"), "left"},
        {"a format's arguments", {}, member(boxes20, "size"), "20"},
        {"a format leaves the rest null", {}, member(boxes20, "bold"), "null"},
        {"new text takes the new format",
         Actions().raw(callAndDrop(tf, "setNewTextFormat", {textFormat({value("Boxes"), value(40)})}))
             .raw(setMember(tf, "text", value("A"))),
         member(call(tf, "getTextFormat", {value(0)}), "size"), "40"},
        {"a range takes a format, the rest keeps its own",
         Actions().raw(setMember(tf, "text", value("AB")))
             .raw(callAndDrop(tf, "setTextFormat", {value(1), value(2), textFormat({null(), null(), value(0xff0000)})})),
         member(call(tf, "getTextFormat", {value(1)}), "color")
             .raw(member(call(tf, "getTextFormat", {value(0)}), "color")).op(op::Add2),
         "16711680"},
        {"replaced text", Actions().raw(setMember(tf, "text", value("ABAB"))).raw(callAndDrop(tf, "replaceText", {value(1), value(3), value("X")})),
         member(tf, "text"), "AXB"},
        {"HTML text reads back as text",
         Actions().raw(setMember(tf, "html", Actions().push({1}).op(0x12).op(0x12)))
             .raw(setMember(tf, "htmlText", value("<b>A</b>B"))),
         member(tf, "text").raw(member(call(tf, "getTextFormat", {value(0)}), "bold")).op(op::Add2), "ABtrue"},
        {"text measured in the embedded font", Actions().raw(embedBoxes).raw(setMember(tf, "text", value("AAB"))),
         member(tf, "textWidth").push({"/"}).op(op::Add2).raw(member(tf, "textHeight")).op(op::Add2), "25/20"},
        {"a field sized to its text keeps the gutter",
         Actions().raw(embedBoxes).raw(setMember(tf, "autoSize", value("left"))).raw(setMember(tf, "text", value("AAB"))),
         member(tf, "_width").push({"/"}).op(op::Add2).raw(member(tf, "_height")).op(op::Add2), "29/24"},
        {"a format measures its text", {}, member(call(boxes20, "getTextExtent", {value("AA")}), "width"), "20"},
        {"a removed field is gone", callAndDrop(tf, "removeTextField"), member(tf, "_width"), "undefined"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh movie, so no setup carries over from one row to the next.
        ScriptedStage stage(movieWith(Actions().raw(c.setup).raw(setMember(get("out"), "text", c.expression))));
        const DisplayObject& out = stage.at(kScriptDepth + 2);
        ASSERT_TRUE(out.text.has_value());
        EXPECT_EQ(out.text->value, c.expected);
    }
}

TEST(TextFields, BordersAndBackgroundsInTheirColoursStayCrispWhenTurned) {
    // A turn of 3 degrees puts the edges off the pixel grid. With crisp edges every pixel must
    // still be exactly white, red or blue, with no blended shades.
    for (const int rotation : {0, 3}) {
        SCOPED_TRACE(rotation);
        const Actions tf = get("tf");
        const Actions script = Actions()
                                   .raw(setMember(tf, "border", Actions().push({1}).op(0x12).op(0x12)))
                                   .raw(setMember(tf, "background", Actions().push({1}).op(0x12).op(0x12)))
                                   .raw(setMember(tf, "borderColor", value(0xff0000)))
                                   .raw(setMember(tf, "backgroundColor", value(0x0000ff)))
                                   .raw(setMember(tf, "_rotation", value(rotation)));
        const codecs::Image image =
            render::renderFrame(swf::readMovie(movieWith(script).fws()), 0, 200, 200, std::nullopt, render::Edges::Crisp);
        // (60, 40) lies inside the 100 x 40 box at (10, 20), so it shows the blue background,
        // which reads as 0xff0000ff in this pixel layout.
        EXPECT_EQ(image.at(60, 40), 0xff0000ffu);
        int red = 0;
        for (const std::uint32_t p : image.pixels) {
            EXPECT_TRUE(p == 0xffffffffu || p == 0xff0000ffu || p == 0xffff0000u) << std::hex << p;
            // Counting the red pixels measures the border, which should be about one pixel wide
            // around the box.
            red += p == 0xffff0000u;
        }
        // One pixel around a 100 x 40 box.
        EXPECT_NEAR(red, 2 * (100 + 40), 8);
    }
}

}  // namespace
}  // namespace lumigrab::player::avm1
