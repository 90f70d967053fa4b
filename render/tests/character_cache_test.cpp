// Scripts' drawings and colour-transformed bitmaps are built once and kept while they stay the
// same; a change, or a new drawing, is built anew, and the pictures follow every change.
#include "render/character_cache.h"
#include "render/frame_renderer.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_shapes.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace lumigrab::render {
namespace {

using testing::Actions;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

std::shared_ptr<player::Drawing> square(std::int32_t side) {
    auto d = std::make_shared<player::Drawing>();
    swf::StyleGroup group;
    group.fills.emplace_back();
    const swf::Point corners[] = {{0, 0}, {side, 0}, {side, side}, {0, side}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
        group.edges.push_back({corners[i], corners[i + 1], corners[i + 1], false, 0, 1, 0});
    }
    d->shape.groups.push_back(std::move(group));
    d->shape.bounds = {0, side, 0, side};
    d->version = 1;
    return d;
}

// Where the drawing's first fill path ends, which tells the square it outlines.
double fillEnd(const CompiledShape& shape) {
    const cairo_path_t& path = *shape.groups.at(0).fills.at(0).path;
    double x = 0;
    for (int i = 0; i < path.num_data; i += path.data[i].header.length) {
        if (path.data[i].header.type != CAIRO_PATH_CLOSE_PATH) {
            x = std::max(x, path.data[i + 1].point.x);
        }
    }
    return x;
}

TEST(CharacterCache, ADrawingIsCompiledOnceUntilItChangesAndANewOneIsNeverTakenForIt) {
    const swf::Movie movie;
    CharacterCache cache(movie);
    auto d = square(100);
    const CompiledShape* first = &cache.drawing(d);
    const cairo_path_t* firstPath = first->groups.at(0).fills.at(0).path.get();
    const CompiledShape* again = &cache.drawing(d);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->groups.at(0).fills.at(0).path.get(), firstPath);  // not built again

    // Changed in place: the version says so.
    d->shape = square(300)->shape;
    ++d->version;
    EXPECT_DOUBLE_EQ(fillEnd(cache.drawing(d)), 300);

    // Gone and replaced by another of the same version.
    d.reset();
    const auto other = square(50);
    other->version = 2;
    EXPECT_DOUBLE_EQ(fillEnd(cache.drawing(other)), 50);
}

std::shared_ptr<const swf::Movie> bitmapMovie(int side) {
    const testing::ByteVector pixels(static_cast<std::size_t>(side) * side * 4, 0xff);  // opaque white
    Bytes bitmap;
    bitmap.u16(9).u8(5).u16(static_cast<std::uint16_t>(side)).u16(static_cast<std::uint16_t>(side));
    bitmap.raw(testing::zlibCompress(pixels));
    SwfWriter w;
    w.frameSize(0, 200, 0, 200).tag(tags::DefineBitsLossless2, bitmap).showFrame().end();
    return swf::readMovie(w.fws());
}

swf::ColorTransform alpha(double a) {
    swf::ColorTransform t;
    t.aMul = a;
    return t;
}

TEST(CharacterCache, TransformedBitmapsAreKeptByTransformTheLeastRecentlyUsedGoingFirst) {
    // 1 MiB a copy: 32 fill the memory the cache keeps.
    const auto movie = bitmapMovie(512);
    CharacterCache cache(*movie);
    EXPECT_EQ(cache.transformedBitmap(8, alpha(0.5)), nullptr);  // no such bitmap

    const SurfacePtr half = cache.transformedBitmap(9, alpha(0.5));
    ASSERT_NE(half, nullptr);
    const auto* pixel = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(half.get()));
    EXPECT_EQ(pixel[0], 0x80808080U);  // white at half alpha, premultiplied
    EXPECT_EQ(cache.transformedBitmap(9, alpha(0.5)).get(), half.get());

    std::vector<SurfacePtr> held;  // alive, so that no new copy can take an old one's address
    for (int i = 1; i < 32; ++i) {
        held.push_back(cache.transformedBitmap(9, alpha(i / 64.0)));
    }
    EXPECT_EQ(cache.transformedBitmap(9, alpha(0.5)).get(), half.get());  // used last now
    held.push_back(cache.transformedBitmap(9, alpha(0.99)));                // one more: the oldest goes
    EXPECT_EQ(cache.transformedBitmap(9, alpha(0.5)).get(), half.get());
    EXPECT_NE(cache.transformedBitmap(9, alpha(1 / 64.0)).get(), held.front().get());
}

TEST(CharacterCache, PicturesFollowADrawingAndAColourTransformThatChange) {
    // Frame 0: a red square drawn at the left; a 1 x 1 white bitmap stretched over the right
    // half at alpha 0.5. Frame 1: the drawing gains a blue square, the bitmap turns opaque.
    const auto call = [](Actions& a, const char* method, std::initializer_list<std::int32_t> args) {
        for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
            a.push({*it});
        }
        a.push({static_cast<std::int32_t>(args.size()), "d"}).op(0x1c).push({method}).op(0x52).op(0x17);
    };
    Actions first;
    first.push({1, "d", 2, "_root"}).op(0x1c).push({"createEmptyMovieClip"}).op(0x52).op(0x17);
    call(first, "beginFill", {0xff0000});
    call(first, "lineTo", {40, 0});
    call(first, "lineTo", {40, 40});
    call(first, "lineTo", {0, 40});
    call(first, "endFill", {});
    Actions second;
    call(second, "beginFill", {0x0000ff});
    call(second, "moveTo", {0, 50});
    call(second, "lineTo", {40, 50});
    call(second, "lineTo", {40, 90});
    call(second, "lineTo", {0, 90});
    call(second, "endFill", {});

    Bytes bitmap;
    bitmap.u16(9).u8(5).u16(1).u16(1).raw(testing::zlibCompress(testing::ByteVector{255, 255, 255, 255}));
    testing::ShapeBody fill;
    fill.fill1(fill.fill(Bytes().u8(0x43).u16(9).matrix(0, 0, 2000, 2000))).rect(0, 0, 2000, 2000);
    const auto withAlpha = [](std::int32_t alpha256) {
        testing::BitWriter cx;
        cx.ub(1, 0).ub(1, 1).ub(4, 10).sb(10, 256).sb(10, 256).sb(10, 256).sb(10, alpha256);
        return cx;
    };
    SwfWriter w;
    w.frameSize(0, 2000, 0, 2000).tag(tags::SetBackgroundColor, Bytes().rgb(0, 0, 0));
    w.tag(tags::DefineBitsLossless2, bitmap).tag(tags::DefineShape3, fill.body(1, 0, 2000, 0, 2000));
    w.tag(tags::PlaceObject2, Bytes().u8(0x0e).u16(2).u16(1).matrix(1000, 0).bits(withAlpha(128)));
    w.tag(tags::DoAction, first.body()).showFrame();
    w.tag(tags::PlaceObject2, Bytes().u8(0x09).u16(2).bits(withAlpha(256)));
    w.tag(tags::DoAction, second.body()).showFrame().end();

    FrameRenderer player(swf::readMovie(w.fws()));
    player.seek(0);
    const codecs::Image before = player.draw(100, 100);
    EXPECT_EQ(before.at(20, 20), 0xffff0000U);
    EXPECT_EQ(before.at(20, 70), 0xff000000U);
    EXPECT_NEAR(static_cast<int>(before.at(75, 50) & 0xff), 128, 2);
    player.advance();
    const codecs::Image after = player.draw(100, 100);
    EXPECT_EQ(after.at(20, 20), 0xffff0000U);
    EXPECT_EQ(after.at(20, 70), 0xff0000ffU);
    EXPECT_EQ(after.at(75, 50), 0xffffffffU);
}

}  // namespace
}  // namespace lumigrab::render
