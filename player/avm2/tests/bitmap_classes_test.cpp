/*
 * Tests the script-side bitmap classes: BitmapData pixels and limits, byte-array transfer of
 * pixels, filter objects and their conversion to renderer filters, and the display nodes behind
 * Bitmap and Sprite. The Script helper constructs classes and calls methods by name inside vm.run,
 * keeping only the last run's error text. Filtering and drawing need a render::BitmapDrawing
 * painter on vm.bitmapPainter.
 */
#include "player/avm2/bitmap_classes.h"
#include "player/avm2/byte_array.h"
#include "player/avm2/display/display_link.h"
#include "player/avm2/machine.h"

#include "render/bitmap_drawing.h"
#include "render/character_cache.h"
#include "swf/movie_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace lumigrab::player::avm2 {
namespace {

// Drives the classes from C++ as scripts would: construct, call a method by name.
struct Script {
    Machine vm;

    // Each make and call overwrites error with its own run's result, so checks must follow the
    // call they test.
    Value make(std::string_view cls, std::initializer_list<Value> args) {
        Value made;
        error = vm.run([&] { made = vm.construct(vm.definition(cls), std::vector<Value>(args)); });
        return made;
    }
    Value call(Value object, std::string_view method, std::initializer_list<Value> args) {
        Value result;
        error = vm.run([&] { result = vm.call(vm.getPublic(object, method), object, std::vector<Value>(args)); });
        return result;
    }
    Value get(Value object, std::string_view name) { return vm.getPublic(object, name); }
    // Builds a plain object rather than a Rectangle; the classes are expected to read these fields
    // by name.
    Value rect(int x, int y, int w, int h) {
        const Value r = Value::object(vm.newObject(vm.objectClass()));
        vm.setPublic(r, "x", Value::integer(x));
        vm.setPublic(r, "y", Value::integer(y));
        vm.setPublic(r, "width", Value::integer(w));
        vm.setPublic(r, "height", Value::integer(h));
        return r;
    }
    Value point(int x, int y) { return rect(x, y, 0, 0); }

    std::string error;
};

Value n(double v) { return Value::number(v); }

TEST(Avm2BitmapData, MakesReadsAndChangesPixels) {
    Script s;
    // Not transparent, so the red fill reads back with full alpha: 0xFFFF0000.
    const Value b = s.make("flash.display.BitmapData", {n(4), n(3), Value::boolean(false), n(0xFF0000)});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.vm.toNumber(s.get(b, "width")), 4);
    EXPECT_EQ(s.vm.toNumber(s.get(b, "height")), 3);
    EXPECT_EQ(s.vm.toUint32(s.call(b, "getPixel32", {n(1), n(1)})), 0xFFFF0000u);
    // The rect covers columns 0 and 1 of every row, so (1, 2) becomes blue.
    s.call(b, "fillRect", {s.rect(0, 0, 2, 3), n(0x0000FF)});
    EXPECT_EQ(s.vm.toUint32(s.call(b, "getPixel", {n(1), n(2)})), 0x0000FFu);
    // The clone keeps its own pixels after the original is disposed.
    const Value copy = s.call(b, "clone", {});
    s.call(b, "dispose", {});
    EXPECT_EQ(s.vm.toUint32(s.call(copy, "getPixel", {n(0), n(0)})), 0x0000FFu);
    s.call(b, "getPixel", {n(0), n(0)});
    EXPECT_NE(s.error.find("Invalid BitmapData"), std::string::npos) << s.error;
    EXPECT_EQ(s.vm.toNumber(s.get(s.vm.definition("flash.display.BitmapDataChannel"), "ALPHA")), 8);
}

// Pixels travel through byte arrays as ARGB, most significant byte first; a short array sets
// what it holds and then ends in EOFError.
TEST(Avm2BitmapData, PixelsGoThroughByteArraysAsArgb) {
    Script s;
    const Value from = s.make("flash.display.BitmapData", {n(2), n(2), Value::boolean(true), n(0x80112233)});
    s.call(from, "setPixel32", {n(1), n(1), n(0xFF445566)});
    // A 2 by 2 rect at four bytes per pixel gives 16 bytes; pixel (1, 1) comes last, in bytes 12
    // to 15, and the position is left at the end.
    const Value bytes = s.call(from, "getPixels", {s.rect(0, 0, 2, 2)});
    ASSERT_EQ(s.error, "");
    const ByteArrayData* data = byteArrayOf(bytes);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->bytes.size(), 16u);
    EXPECT_EQ(data->position, 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(data->bytes.begin() + 12, data->bytes.end()),
              (std::vector<std::uint8_t>{0xFF, 0x44, 0x55, 0x66}));

    const Value to = s.make("flash.display.BitmapData", {n(2), n(2), Value::boolean(true), n(0)});
    s.vm.setPublic(bytes, "position", n(0));
    s.call(to, "setPixels", {s.rect(0, 0, 2, 2), bytes});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.vm.toUint32(s.call(to, "getPixel32", {n(1), n(1)})), 0xFF445566u);

    // From position 8 only pixels (0, 1) and (1, 1) remain. The blank target takes them into (0,
    // 0) and (1, 0) before EOFError, so (1, 0) holds 0xFF445566 and (0, 1) stays 0.
    s.vm.setPublic(bytes, "position", n(8));
    s.call(to, "setPixels", {s.rect(0, 0, 2, 2), n(0)});
    EXPECT_NE(s.error.find("TypeError"), std::string::npos) << s.error;
    const Value blank = s.make("flash.display.BitmapData", {n(2), n(2), Value::boolean(true), n(0)});
    s.call(blank, "setPixels", {s.rect(0, 0, 2, 2), bytes});
    EXPECT_NE(s.error.find("EOFError"), std::string::npos) << s.error;
    EXPECT_EQ(s.vm.toUint32(s.call(blank, "getPixel32", {n(1), n(0)})), 0xFF445566u);
    EXPECT_EQ(s.vm.toUint32(s.call(blank, "getPixel32", {n(0), n(1)})), 0u);
}

TEST(Avm2BitmapData, RefusesSizesPastTheLimits) {
    Script s;
    // Zero width, 8192 wide, 4097 square and a NaN width must each be refused.
    for (const auto& [w, h] : {std::pair{0.0, 1.0}, {8192.0, 1.0}, {4097.0, 4097.0}, {NAN, 5.0}}) {
        s.make("flash.display.BitmapData", {n(w), n(h)});
        EXPECT_NE(s.error.find("Invalid BitmapData"), std::string::npos) << w << "x" << h << ": " << s.error;
    }
}

TEST(Avm2Filters, ConvertToTheRenderersFilters) {
    Script s;
    const Value blur = s.make("flash.filters.BlurFilter", {n(8), n(2), n(3)});
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(filterOf(s.vm, blur), swf::Filter(swf::BlurFilter{8, 2, 3}));

    const Value shadow = s.make("flash.filters.DropShadowFilter", {n(5), n(90), n(0x336699), n(0.5)});
    // The angle is given in degrees and converted to radians, 90 to pi/2; alpha 0.5 becomes 128 of
    // 255.
    const auto d = std::get<swf::DropShadowFilter>(*filterOf(s.vm, shadow));
    EXPECT_DOUBLE_EQ(d.distance, 5);
    EXPECT_DOUBLE_EQ(d.angle, std::numbers::pi / 2);
    EXPECT_EQ(d.color, (swf::Rgba{0x33, 0x66, 0x99, 128}));
    EXPECT_DOUBLE_EQ(d.blurX, 4);  // the default

    // Changed after construction, and cloned, the filter reads what the properties hold now.
    s.vm.setPublic(blur, "blurX", n(20));
    const Value copy = s.call(blur, "clone", {});
    EXPECT_EQ(filterOf(s.vm, copy), swf::Filter(swf::BlurFilter{20, 2, 3}));
    // An object that is not a filter gives an empty result.
    EXPECT_FALSE(filterOf(s.vm, s.rect(0, 0, 1, 1)));
}

TEST(Avm2BitmapData, AppliesFiltersAndDrawsThroughThePainter) {
    Script s;
    const swf::Movie movie;
    render::CharacterCache cache(movie);
    render::BitmapDrawing painter(cache);
    // The painter is a local, so it must outlive the applyFilter and draw calls below.
    s.vm.bitmapPainter = &painter;
    const Value src = s.make("flash.display.BitmapData", {n(9), n(9), Value::boolean(true), n(0)});
    s.call(src, "setPixel32", {n(4), n(4), n(0xFFFFFFFF)});
    const Value dest = s.make("flash.display.BitmapData", {n(9), n(9), Value::boolean(true), n(0)});
    s.call(dest, "applyFilter", {src, s.rect(0, 0, 9, 9), s.point(0, 0), s.make("flash.filters.BlurFilter", {n(4), n(4), n(1)})});
    ASSERT_EQ(s.error, "");
    // The one white pixel spreads to its neighbours and fades.
    const std::uint32_t centre = s.vm.toUint32(s.call(dest, "getPixel32", {n(4), n(4)}));
    const std::uint32_t near = s.vm.toUint32(s.call(dest, "getPixel32", {n(5), n(4)}));
    EXPECT_GT(near >> 24, 0u);
    EXPECT_LT(centre >> 24, 255u);
    // The blur's reach widens the 3 by 3 rect at (2, 2), moving x below 2 and width above 3.
    const Value grown = s.call(dest, "generateFilterRect", {s.rect(2, 2, 3, 3), s.make("flash.filters.BlurFilter", {n(4), n(4), n(1)})});
    EXPECT_LT(s.vm.toNumber(s.get(grown, "x")), 2);
    EXPECT_GT(s.vm.toNumber(s.get(grown, "width")), 3);

    // draw with a matrix: the source moved 3 pixels right.
    const Value moved = Value::object(s.vm.newObject(s.vm.objectClass()));
    for (const auto& [name, v] : {std::pair{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"tx", 3}, {"ty", 0}}) {
        s.vm.setPublic(moved, name, Value::integer(v));
    }
    const Value target = s.make("flash.display.BitmapData", {n(9), n(9), Value::boolean(true), n(0)});
    // tx 3 carries the white pixel from (4, 4) to (7, 4), leaving its old place clear.
    s.call(target, "draw", {src, moved});
    EXPECT_EQ(s.vm.toUint32(s.call(target, "getPixel32", {n(7), n(4)})), 0xFFFFFFFFu);
    EXPECT_EQ(s.vm.toUint32(s.call(target, "getPixel32", {n(4), n(4)})), 0u);
}

TEST(Avm2Bitmap, ShowsItsBitmapDataAndFiltersReachThePlacement) {
    Script s;
    const Value data = s.make("flash.display.BitmapData", {n(6), n(5)});
    // The second and third arguments set pixel snapping and smoothing.
    const Value shown = s.make("flash.display.Bitmap", {data, s.vm.str("always"), Value::boolean(true)});
    ASSERT_EQ(s.error, "");
    const display::DisplayNode* node = display::nodeOf(s.vm, shown);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->bitmap);
    // The node refers to the same pixel store as the BitmapData.
    EXPECT_EQ(node->bitmap->pixels, pixelStoreOf(data));
    EXPECT_EQ(node->bitmap->snapping, bitmap::PixelSnapping::Always);
    EXPECT_TRUE(node->bitmap->smoothing);
    EXPECT_EQ(s.vm.toNumber(s.get(shown, "width")), 6);  // bounds come from the store
    EXPECT_TRUE(Machine::strictEquals(s.get(shown, "bitmapData"), data));

    const Value sprite = s.make("flash.display.Sprite", {});
    const Value list = Value::object(s.vm.newArray({s.make("flash.filters.BlurFilter", {n(3), n(3), n(2)})}));
    // Each entry is converted into the node's filter list.
    s.vm.setPublic(sprite, "filters", list);
    const std::vector<swf::Filter> blurred{swf::BlurFilter{3, 3, 2}};
    EXPECT_EQ(display::nodeOf(s.vm, sprite)->filters, blurred);
    const Value back = s.get(sprite, "filters");
    ASSERT_TRUE(back.isObject());
    EXPECT_EQ(back.o->elements.size(), 1u);
    // Anything but a filter in the list is refused.
    s.error = s.vm.run([&] { s.vm.setPublic(sprite, "filters", Value::object(s.vm.newArray({n(1)}))); });
    EXPECT_NE(s.error, "");
}

}  // namespace
}  // namespace lumigrab::player::avm2
