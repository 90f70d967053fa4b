#include "render/frame_renderer.h"
#include "swf/action.h"
#include "swf/movie_data.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace lumigrab::player::avm1 {
namespace {

using testing::Actions;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
namespace op = swf::op;

// A 60 x 20 pixel stage on white running `script` on its first frame, drawn after one tick.
codecs::Image play(const Actions& script) {
    SwfWriter w;
    w.frameSize(0, 1200, 0, 400).tag(tags::SetBackgroundColor, Bytes().rgb(255, 255, 255));
    w.tag(tags::DoAction, script.body()).showFrame().end();
    return render::renderTicks(swf::readMovie(w.fws()), 1, 60, 20);
}

// name = new flash.display.BitmapData(width, height, transparent, colour)
Actions newBitmap(std::string_view name, std::int32_t width, std::int32_t height, bool transparent,
                  std::int32_t colour) {
    return Actions()
        .push({name, colour})
        .push({transparent ? 1 : 0})
        .op(op::ToNumber)  // 0 or 1 as a number the engine reads as false or true
        .push({height, width, 4, "flash"})
        .op(op::GetVariable)
        .push({"display"})
        .op(op::GetMember)
        .push({"BitmapData"})
        .op(op::NewMethod)
        .op(op::SetVariable);
}

// An object with members `fields` (name, value), left on the stack.
Actions object(std::initializer_list<std::pair<std::string_view, std::int32_t>> fields) {
    Actions a;
    for (const auto& [name, value] : fields) {
        a.push({name, value});
    }
    return a.push({static_cast<std::int32_t>(fields.size())}).op(op::InitObject);
}

// target.method(arguments...), the arguments already pushed last to first with their count.
Actions call(const Actions& pushedArguments, std::string_view target, std::string_view method) {
    return Actions().raw(pushedArguments).push({target}).op(op::GetVariable).push({method}).op(op::CallMethod).op(op::Pop);
}

std::uint32_t rgb(const codecs::Image& image, int x, int y) { return image.at(x, y) & 0xFFFFFF; }

TEST(ScriptBitmapData, FillsAttachesAndDrawsStores) {
    // b = new BitmapData(10, 10, false, red); b.fillRect({x: 0, y: 0, width: 5, height: 10}, blue);
    // _root.attachBitmap(b, 1);
    // c = new BitmapData(10, 10, true, 0); c.draw(b, {a: 1, b: 0, c: 0, d: 1, tx: -5, ty: 0});
    // _root.createEmptyMovieClip("m", 2)._x = 20; m.attachBitmap(c, 1);
    Actions s;
    s.raw(newBitmap("b", 10, 10, false, 0xFF0000));
    s.raw(call(Actions().push({0x0000FF}).raw(object({{"x", 0}, {"y", 0}, {"width", 5}, {"height", 10}})).push({2}), "b",
               "fillRect"));
    s.raw(call(Actions().push({1, "b"}).op(op::GetVariable).push({2}), "_root", "attachBitmap"));
    s.raw(newBitmap("c", 10, 10, true, 0));
    s.raw(call(Actions().raw(object({{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"tx", -5}, {"ty", 0}}))
                   .push({"b"}).op(op::GetVariable).push({2}),
               "c", "draw"));
    s.push({2, "m", 2, "_root"}).op(op::GetVariable).push({"createEmptyMovieClip"}).op(op::CallMethod)
        .push({"_x", 20}).op(op::SetMember);
    s.raw(call(Actions().push({1, "c"}).op(op::GetVariable).push({2}), "m", "attachBitmap"));
    const codecs::Image image = play(s);
    EXPECT_EQ(rgb(image, 2, 2), 0x0000FFu);
    EXPECT_EQ(rgb(image, 7, 2), 0xFF0000u);
    EXPECT_EQ(rgb(image, 12, 2), 0xFFFFFFu);
    // The drawn copy moved left by 5: its red half first, then nothing (transparent).
    EXPECT_EQ(rgb(image, 22, 2), 0xFF0000u);
    EXPECT_EQ(rgb(image, 27, 2), 0xFFFFFFu);
}

TEST(ScriptBitmapData, FillsDrawingsWithStoresAndShowsLaterChanges) {
    // b = new BitmapData(2, 2, false, green); m = _root.createEmptyMovieClip("m", 1);
    // m.beginBitmapFill(b); m.moveTo(0, 0); lineTo 40,0 / 40,20 / 0,20 / 0,0; m.endFill();
    // b.setPixel(0, 0, blue) after the fill was made: the tiles show it.
    Actions s;
    s.raw(newBitmap("b", 2, 2, false, 0x00FF00));
    s.push({1, "m", 2, "_root"}).op(op::GetVariable).push({"createEmptyMovieClip"}).op(op::CallMethod).op(op::Pop);
    s.raw(call(Actions().push({"b"}).op(op::GetVariable).push({1}), "m", "beginBitmapFill"));
    s.raw(call(Actions().push({0, 0, 2}), "m", "moveTo"));
    for (const auto& [x, y] : {std::pair{40, 0}, {40, 20}, {0, 20}, {0, 0}}) {
        s.raw(call(Actions().push({y, x, 2}), "m", "lineTo"));
    }
    s.raw(call(Actions().push({0}), "m", "endFill"));
    s.raw(call(Actions().push({0x0000FF, 0, 0, 3}), "b", "setPixel"));
    const codecs::Image image = play(s);
    EXPECT_EQ(rgb(image, 0, 0), 0x0000FFu);
    EXPECT_EQ(rgb(image, 1, 0), 0x00FF00u);
    EXPECT_EQ(rgb(image, 2, 2), 0x0000FFu);  // repeated by default
    EXPECT_EQ(rgb(image, 39, 19), 0x00FF00u);
    EXPECT_EQ(rgb(image, 45, 5), 0xFFFFFFu);
}

TEST(ScriptBitmapData, RefusesSizesPastTheLimits) {
    // b = new BitmapData(8192, 1); _root.attachBitmap(b, 1) draws nothing, and a script goes on.
    Actions s;
    s.raw(newBitmap("b", 8192, 1, false, 0));
    s.raw(call(Actions().push({1, "b"}).op(op::GetVariable).push({2}), "_root", "attachBitmap"));
    s.raw(newBitmap("c", 4, 4, false, 0));
    s.raw(call(Actions().push({1, "c"}).op(op::GetVariable).push({2}), "_root", "attachBitmap"));
    const codecs::Image image = play(s);
    EXPECT_EQ(rgb(image, 2, 2), 0u);
    EXPECT_EQ(rgb(image, 5, 2), 0xFFFFFFu);
}

}  // namespace
}  // namespace lumigrab::player::avm1
