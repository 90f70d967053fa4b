#include "player/display_list.h"
#include "player/player_error.h"
#include "render/frame_renderer.h"

#include "testsupport/swf_shapes.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::player {
namespace {

using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
using codecs::Image;
using render::Edges;
using render::FrameRenderer;

testing::ByteVector place(std::uint16_t depth, std::uint16_t id, std::int32_t x = 0) {
    return Bytes().u8(0x06).u16(depth).u16(id).matrix(x, 0);
}

testing::ByteVector moveTo(std::uint16_t depth, std::int32_t x) {
    return Bytes().u8(0x05).u16(depth).matrix(x, 0);
}

testing::ByteVector shape(std::uint16_t id) {
    testing::ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x00).rgb(0, 0, 0))).rect(0, 0, 20, 20);
    return s.body(id, 0, 20, 0, 20);
}

// Sprite `id` with `frames` frames; frame k places shape 1 at depth k + 1 after removing the
// previous one, so the depth on its list tells the frame it shows.
testing::ByteVector countingSprite(std::uint16_t id, int frames) {
    SwfWriter inner;
    for (int k = 0; k < frames; ++k) {
        if (k > 0) {
            inner.tag(tags::RemoveObject2, Bytes().u16(static_cast<std::uint16_t>(k)));
        }
        inner.tag(tags::PlaceObject2, place(static_cast<std::uint16_t>(k + 1), 1));
        inner.showFrame();
    }
    inner.end();
    return testing::spriteBody(id, inner);
}

int spriteFrame(const DisplayList& list, std::uint16_t depth) {
    const DisplayObject& o = list.at(depth);
    return o.sprite->objects().begin()->first - 1;
}

struct Stage {
    explicit Stage(const SwfWriter& w) : movie(swf::readMovie(w.fws())), root(*movie, movie->timeline, budget, 0) {
        root.enter();
    }
    void play(int frame) {
        while (ticks < frame) {
            root.tick();
            ++ticks;
        }
    }
    std::shared_ptr<const swf::Movie> movie;
    ObjectBudget budget;
    TimelinePlayer root;
    int ticks = 0;
};

TEST(Timeline, SpritesShowTheirFirstFrameWhenPlacedAndAdvanceEveryTick) {
    SwfWriter w;
    w.frameSize(0, 200, 0, 200).tag(tags::DefineShape, shape(1));
    w.tag(tags::DefineSprite, countingSprite(5, 3));
    w.tag(tags::PlaceObject2, place(1, 5)).showFrame();
    w.tag(tags::PlaceObject2, place(2, 5)).showFrame();
    w.showFrame().showFrame().end();
    Stage stage(w);
    // Main frame N: the first sprite has played N + 1 frames, looping at 3. The second comes
    // with main frame 1 and goes when the main timeline loops, then starts over.
    const std::vector<std::pair<int, int>> expected{{0, -1}, {1, 0}, {2, 1}, {0, 2}, {1, -1}, {2, 0}, {0, 1}};
    for (int frame = 0; frame < static_cast<int>(expected.size()); ++frame) {
        SCOPED_TRACE(frame);
        stage.play(frame);
        const DisplayList& list = stage.root.objects();
        EXPECT_EQ(spriteFrame(list, 1), expected[frame].first);
        if (expected[frame].second >= 0) {
            EXPECT_EQ(spriteFrame(list, 2), expected[frame].second);
        } else {
            EXPECT_FALSE(list.contains(2));
        }
    }
}

TEST(Timeline, LoopingRebuildsFrameZeroKeepingObjectsItPlaces) {
    SwfWriter w;
    w.frameSize(0, 200, 0, 200).tag(tags::DefineShape, shape(1));
    w.tag(tags::DefineSprite, countingSprite(5, 5));
    w.tag(tags::PlaceObject2, place(1, 5, 100)).tag(tags::PlaceObject2, place(3, 1)).showFrame();
    w.tag(tags::PlaceObject2, moveTo(1, 300)).tag(tags::RemoveObject2, Bytes().u16(3));
    w.tag(tags::PlaceObject2, place(2, 1)).showFrame().end();
    Stage stage(w);
    stage.play(1);
    EXPECT_EQ(stage.root.objects().at(1).matrix.tx, 300);
    EXPECT_FALSE(stage.root.objects().contains(3));
    stage.play(2);  // back at frame 0
    const DisplayList& list = stage.root.objects();
    EXPECT_EQ(stage.root.frame(), 0);
    EXPECT_TRUE(list.contains(3));
    EXPECT_FALSE(list.contains(2));
    EXPECT_EQ(list.at(1).matrix.tx, 100);
    // The sprite stayed on the stage through the loop and kept playing.
    EXPECT_EQ(spriteFrame(list, 1), 2);
}

// The column of the one black pixel a 10 x 10 picture of `walkingSprite` shows, or -1.
int litColumn(const Image& image) {
    int found = -1;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (image.at(x, y) != 0xffffffffU) {
                if (found >= 0 || y != 0) {
                    return -2;
                }
                found = x;
            }
        }
    }
    return found;
}

TEST(Timeline, PlayerSeeksForwardAndBackAndPastTheEnd) {
    // Sprite frame k draws its pixel in column k, so each picture tells the frame it shows.
    SwfWriter inner;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            inner.tag(tags::RemoveObject2, Bytes().u16(1));
        }
        inner.tag(tags::PlaceObject2, place(1, 1, 20 * k)).showFrame();
    }
    inner.end();
    SwfWriter w;
    w.frameSize(0, 200, 0, 200).tag(tags::DefineShape, shape(1)).tag(tags::DefineSprite, testing::spriteBody(5, inner));
    w.tag(tags::PlaceObject2, place(1, 5)).showFrame().showFrame().showFrame().end();
    const auto draw = [](const FrameRenderer& p) { return p.draw(10, 10, swf::Rgba{255, 255, 255, 255}, Edges::Crisp); };

    FrameRenderer stepped(swf::readMovie(w.fws()));
    for (int tick = 0; tick < 9; ++tick) {
        stepped.advance();
    }
    FrameRenderer player(swf::readMovie(w.fws()));
    EXPECT_EQ(player.currentFrame(), 0);
    player.seek(9);
    EXPECT_EQ(player.currentFrame(), 9);
    const Image late = draw(player);
    // Nine ticks: the main timeline looped three times and the sprite played on, to 9 mod 4.
    EXPECT_EQ(litColumn(late), 1);
    EXPECT_EQ(late.pixels, draw(stepped).pixels);

    player.seek(2);
    EXPECT_EQ(litColumn(draw(player)), 2);
    player.advance();
    EXPECT_EQ(player.currentFrame(), 3);
    EXPECT_EQ(litColumn(draw(player)), 3);
}

TEST(Timeline, AMovieWithoutSecondFramesSeeksAnyDistanceAtOnce) {
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, place(1, 1)).showFrame().end();
    SwfWriter w;
    w.frameSize(0, 200, 0, 200).tag(tags::DefineShape, shape(1)).tag(tags::DefineSprite, testing::spriteBody(5, inner));
    w.tag(tags::PlaceObject2, place(1, 5)).showFrame().end();
    FrameRenderer player(swf::readMovie(w.fws()));
    const Image first = player.draw(10, 10);
    player.seek(2'000'000'000);
    EXPECT_EQ(player.currentFrame(), 2'000'000'000);
    EXPECT_EQ(player.draw(10, 10).pixels, first.pixels);
}

TEST(Timeline, ASpriteThatPlacesItselfIsCutAtTheNestingLimitAndDrawn) {
    // Sprite 5 draws a pixel and places itself one pixel to the right: a row of pixels up to
    // the nesting limit, the rest of the stage empty.
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, place(1, 1)).tag(tags::PlaceObject2, place(2, 5, 20)).showFrame().end();
    SwfWriter w;
    w.frameSize(0, 2000, 0, 200).tag(tags::DefineShape, shape(1)).tag(tags::DefineSprite, testing::spriteBody(5, inner));
    w.tag(tags::PlaceObject2, place(1, 5)).showFrame().end();
    const auto movie = swf::readMovie(w.fws());
    ASSERT_EQ(swf::repairs(*movie).size(), 1U);
    EXPECT_NE(swf::repairs(*movie)[0].find("places itself"), std::string::npos);
    const Image image = FrameRenderer(movie).draw(100, 10);
    EXPECT_EQ(image.at(0, 0), 0xff000000U);
    EXPECT_EQ(image.at(40, 0), 0xff000000U);
    EXPECT_EQ(image.at(90, 0), 0xffffffffU);
}

TEST(Timeline, SpritesMultiplyingThemselvesStopAtTheObjectLimit) {
    // Sprite k places sprite k - 1 twice: 2^20 objects at the top of a 20-level chain.
    SwfWriter w;
    w.frameSize(0, 200, 0, 200).tag(tags::DefineShape, shape(1));
    for (std::uint16_t id = 2; id <= 21; ++id) {
        SwfWriter inner;
        inner.tag(tags::PlaceObject2, place(1, static_cast<std::uint16_t>(id - 1)));
        inner.tag(tags::PlaceObject2, place(2, static_cast<std::uint16_t>(id - 1))).showFrame().end();
        w.tag(tags::DefineSprite, testing::spriteBody(id, inner));
    }
    w.tag(tags::PlaceObject2, place(1, 21)).showFrame().end();
    try {
        FrameRenderer player(swf::readMovie(w.fws()));
        FAIL() << "a million objects were placed";
    } catch (const PlayerError& e) {
        EXPECT_NE(std::string(e.what()).find("limit"), std::string::npos);
    }
}

}  // namespace
}  // namespace lumigrab::player
