// A placement travels as one value: a timeline back at its first frame, a duplicated clip and
// a move that swaps the character each take every field a PlaceObject sets.
#include "player/avm1/script_engine.h"
#include "player/display_list.h"
#include "player/tests/scripted_stage.h"
#include "player/playback.h"

#include "swf/action.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_shapes.h"
#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

namespace lumigrab::player {
namespace {

using testing::Actions;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
namespace op = swf::op;

testing::ByteVector square(std::uint16_t id) {
    testing::ShapeBody s;
    s.fill1(s.fill(Bytes().u8(0x00).rgb(0, 0, 0))).rect(0, 0, 200, 200);
    return s.body(id, 0, 200, 0, 200);
}

// PlaceObject3 setting every field but the colour transform and event scripts: matrix,
// ratio 7, the name, clip depth 9, a blur filter, multiply, cache as bitmap, hidden, a red
// background. A move when `id` is 0.
testing::ByteVector placeEverything(std::uint16_t depth, std::uint16_t id, const std::string& name) {
    Bytes p;
    p.u8(0x40 | 0x20 | 0x10 | 0x04 | (id != 0 ? 0x02 : 0x01)).u8(0x40 | 0x20 | 0x04 | 0x02 | 0x01).u16(depth);
    if (id != 0) {
        p.u16(id);
    }
    p.matrix(300, 100).u16(7).str(name).u16(9);
    p.u8(1).u8(1).u32(0x00020000).u32(0x00020000).u8(0x08);  // one blur, 2 x 2 pixels, one pass
    p.u8(3).u8(1).u8(0).rgba(255, 0, 0, 255);
    return p;
}

void expectPlacedEverything(const DisplayObject& o, const std::string& name) {
    EXPECT_EQ(o.matrix.tx, 300);
    EXPECT_EQ(o.ratio, 7);
    EXPECT_EQ(o.name, name);
    EXPECT_EQ(o.clipDepth, 9);
    EXPECT_EQ(o.filters.size(), 1U);
    EXPECT_EQ(o.blendMode, swf::BlendMode::Multiply);
    EXPECT_TRUE(o.cacheAsBitmap);
    EXPECT_FALSE(o.visible);
    EXPECT_EQ(o.opaqueBackground, (swf::Rgba{255, 0, 0, 255}));
}

TEST(Placement, ATimelineBackAtItsFirstFrameResetsEveryFieldAMoveSet) {
    SwfWriter w;
    w.frameSize(0, 400, 0, 400).tag(tags::DefineShape, square(1));
    w.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame();
    w.tag(tags::PlaceObject3, placeEverything(1, 0, "moved")).showFrame().end();
    ScriptedStage stage(w);
    stage.play(1);
    expectPlacedEverything(stage.root.objects().at(1), "moved");
    stage.play(1);
    const DisplayObject& kept = stage.root.objects().at(1);
    const swf::Placement fresh;
    EXPECT_EQ(kept.matrix, fresh.matrix);
    EXPECT_EQ(kept.ratio, fresh.ratio);
    EXPECT_EQ(kept.name, fresh.name);
    EXPECT_EQ(kept.clipDepth, fresh.clipDepth);
    EXPECT_TRUE(kept.filters.empty());
    EXPECT_EQ(kept.blendMode, fresh.blendMode);
    EXPECT_EQ(kept.cacheAsBitmap, fresh.cacheAsBitmap);
    EXPECT_EQ(kept.visible, fresh.visible);
    EXPECT_EQ(kept.opaqueBackground, fresh.opaqueBackground);
}

TEST(Placement, ADuplicatedClipTakesTheWholePlacementOfItsOriginal) {
    // Sprite 5 placed as "a" with every field set; frame script: a.duplicateMovieClip("b", 1).
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    SwfWriter w;
    w.frameSize(0, 400, 0, 400).tag(tags::DefineShape, square(1)).tag(tags::DefineSprite, testing::spriteBody(5, inner));
    w.tag(tags::PlaceObject3, placeEverything(1, 5, "a"));
    w.tag(tags::DoAction, Actions()
                              .push({1, "b", 2, "a"}).op(op::GetVariable).push({"duplicateMovieClip"})
                              .op(op::CallMethod).op(op::Pop).body());
    w.showFrame().end();
    ScriptedStage stage(w);
    ASSERT_TRUE(stage.root.objects().contains(16385));
    expectPlacedEverything(stage.root.objects().at(16385), "b");
}

TEST(Placement, AMoveToAnotherCharacterKeepsThePlacement) {
    SwfWriter w;
    w.frameSize(0, 400, 0, 400).tag(tags::DefineShape, square(1)).tag(tags::DefineShape, square(2));
    w.tag(tags::PlaceObject3, placeEverything(1, 1, "swapped")).showFrame();
    w.tag(tags::PlaceObject2, Bytes().u8(0x03).u16(1).u16(2)).showFrame().end();
    ScriptedStage stage(w);
    stage.play(1);
    const DisplayObject& o = stage.root.objects().at(1);
    EXPECT_EQ(o.characterId, 2);
    expectPlacedEverything(o, "swapped");
}

}  // namespace
}  // namespace lumigrab::player
