#include "swf/action.h"
#include "swf/movie_data.h"

#include "swf_actions.h"
#include "swf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumigrab::swf {
namespace {

using testing::Actions;
using testing::Bytes;
using Kind = PushValue::Kind;

TEST(ActionReader, PushReadsEveryValueType) {
    // Doubles are stored high word first, each word little-endian: 1.5 is 0x3FF8000000000000.
    const testing::ByteVector payload = Bytes()
                                            .u8(0).str("text")
                                            .u8(1).u32(0x40490FDB)  // float pi
                                            .u8(2).u8(3)
                                            .u8(4).u8(7)
                                            .u8(5).u8(1)
                                            .u8(6).u32(0x3FF80000).u32(0)
                                            .u8(7).s32(-5)
                                            .u8(8).u8(200)
                                            .u8(9).u16(300);
    const ActionList actions = readActions(Actions().op(op::Push, payload).body());
    ASSERT_EQ(actions.size(), 1U);
    const auto& v = actions[0].values;
    ASSERT_EQ(v.size(), 10U);
    EXPECT_EQ(v[0].kind, Kind::String);
    EXPECT_EQ(v[0].text, "text");
    EXPECT_NEAR(v[1].number, 3.14159265, 1e-6);
    EXPECT_EQ(v[2].kind, Kind::Null);
    EXPECT_EQ(v[3].kind, Kind::Undefined);
    EXPECT_EQ(v[4].kind, Kind::Register);
    EXPECT_EQ(v[4].number, 7);
    EXPECT_EQ(v[5].kind, Kind::Boolean);
    EXPECT_EQ(v[5].number, 1);
    EXPECT_EQ(v[6].number, 1.5);
    EXPECT_EQ(v[7].number, -5);
    EXPECT_EQ(v[8].kind, Kind::Constant);
    EXPECT_EQ(v[8].number, 200);
    EXPECT_EQ(v[9].number, 300);
}

TEST(ActionReader, BranchesLandOnActionsOrLeaveTheScript) {
    // 0: Play (1 byte)  1: Jump (5 bytes)  6: Stop  7: If  12: Stop  13: End
    struct Case {
        std::int16_t jump;
        std::int16_t ifOffset;
        std::size_t jumpTarget;
        std::size_t ifTarget;
    };
    const Case cases[] = {
        {1, -12, 3, 0},  // forward over Stop to If; If back to the first action
        {0, 0, 2, 4},    // offset 0 is the next action
        {2, 1, 5, 5},    // into the middle of If's record, and onto End: both leave
        {-100, 500, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jump);
        const ActionList a = readActions(
            Actions().op(op::Play).branch(op::Jump, c.jump).op(op::Stop).branch(op::If, c.ifOffset).op(op::Stop).body());
        ASSERT_EQ(a.size(), 5U);
        EXPECT_EQ(a[1].target, c.jumpTarget);
        EXPECT_EQ(a[3].target, c.ifTarget);
    }
}

TEST(ActionReader, TryAndWithBlocksEndAtActionIndices) {
    const Actions one = Actions().op(op::Play);
    const Actions two = Actions().op(op::Play).op(op::Stop);
    // 0 Try, 1-2 try block, 3 catch block, 4-5 finally block, 6 With, 7 its block, 8 Stop
    const ActionList a = readActions(Actions().tryBlocks("e", 0, two, one, two).push({0}).with(one).op(op::Stop).body());
    ASSERT_EQ(a.size(), 10U);
    EXPECT_EQ(a[0].code, op::Try);
    EXPECT_EQ(a[0].flags, 6);
    EXPECT_EQ(a[0].strings, std::vector<std::string>{"e"});
    EXPECT_EQ(a[0].target, 3U);
    EXPECT_EQ(a[0].catchEnd, 4U);
    EXPECT_EQ(a[0].finallyEnd, 6U);
    EXPECT_EQ(a[7].code, op::With);
    EXPECT_EQ(a[7].target, 9U);

    // A catch register, and blocks claiming more bytes than the script has: they end with it.
    const ActionList cut = readActions(Actions().op(op::Try, Bytes().u8(5).u16(1).u16(900).u16(0).u8(3)).op(op::Play).body());
    ASSERT_EQ(cut.size(), 2U);
    EXPECT_EQ(cut[0].number, 3);
    EXPECT_EQ(cut[0].target, 2U);
    EXPECT_EQ(cut[0].catchEnd, 2U);
    EXPECT_EQ(cut[0].finallyEnd, 2U);
    // A Try record too short for its sizes ends the script before it.
    EXPECT_EQ(readActions(Actions().op(op::Play).op(op::Try, Bytes().u8(4).u16(1)).op(op::Stop).body()).size(), 1U);
}

TEST(ActionReader, ADamagedRecordEndsTheScriptBeforeIt) {
    const testing::ByteVector cut = Bytes().u8(op::Stop).u8(op::GotoFrame).u16(10).u16(3);
    EXPECT_EQ(readActions(cut).size(), 1U);
    const testing::ByteVector badPush = Actions().op(op::Play).op(op::Push, Bytes().u8(42)).op(op::Stop).body();
    EXPECT_EQ(readActions(badPush).size(), 1U);
    // Codes the player does not run are kept, with their payload skipped.
    const ActionList unknown = readActions(Actions().op(0xc0, Bytes().str("target")).op(op::Stop).body());
    ASSERT_EQ(unknown.size(), 2U);
    EXPECT_EQ(unknown[0].code, 0xc0);
    EXPECT_EQ(unknown[1].code, op::Stop);
}

TEST(ActionReader, ScriptsAndLabelsBelongToTheFrameTheyComeIn) {
    testing::SwfWriter inner;
    inner.showFrame();
    inner.tag(testing::tags::FrameLabel, Bytes().str("Intro"));
    inner.tag(testing::tags::DoAction, Actions().op(op::Stop).body());
    inner.showFrame().end();
    testing::SwfWriter w;
    w.tag(testing::tags::DefineSprite, testing::spriteBody(3, inner));
    w.tag(testing::tags::DoAction, Actions().op(op::Play).op(op::Play).body());
    w.showFrame().end();
    const auto movie = readMovie(w.fws());
    ASSERT_EQ(movie->timeline.frames[0].scripts.size(), 1U);
    EXPECT_EQ(movie->timeline.frames[0].scripts[0].size(), 2U);
    const Timeline& sprite = std::get<Sprite>(*movie->find(3)).timeline;
    ASSERT_EQ(sprite.frames.size(), 2U);
    EXPECT_TRUE(sprite.frames[0].scripts.empty());
    ASSERT_EQ(sprite.frames[1].scripts.size(), 1U);
    EXPECT_EQ(sprite.frames[1].scripts[0][0].code, op::Stop);
    EXPECT_EQ(sprite.labels.at("intro"), 1);
}

}  // namespace
}  // namespace lumigrab::swf
