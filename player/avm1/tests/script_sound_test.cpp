// The Sound object: attached library sounds, their settings and time on the movie's clock,
// onSoundComplete, and their starts reaching the mixer.
#include "player/playback.h"
#include "player/sound/sound_mixer.h"
#include "player/tests/scripted_stage.h"

#include "swf/action.h"

#include "testsupport/swf_actions.h"
#include "testsupport/swf_shapes.h"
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

// 10 frames a second; sound 2, exported as "ramp", lasts 300 ms (44.1 kHz, 16-bit stereo).
// Sprite "s" sits at depth 1; `first` runs on frame 0 and `third` on frame 2.
SwfWriter soundMovie(const Actions& first, const Actions& third = {}) {
    // At 44,100 samples a second, 300 ms is 13,230 sample frames.
    constexpr std::uint32_t kFrames = 13230;
    testing::ShapeBody shape;
    shape.moveTo(0, 0).fill1(shape.fill(Bytes().u8(0x00).rgb(255, 0, 0))).lineTo(100, 0).lineTo(100, 100).lineTo(0, 0);
    SwfWriter inner;
    inner.tag(tags::PlaceObject2, Bytes().u8(0x06).u16(1).u16(1).matrix(0, 0)).showFrame().end();
    Bytes pcm;
    // Sound id 2, then the packed format flags described above, then the count of sample frames.
    pcm.u16(2).u8(3 << 4 | 3 << 2 | 2 | 1).u32(kFrames);
    // Stereo stores two 16-bit samples per frame, hence kFrames * 2. The values form a ramp from 0
    // to 1999 that repeats.
    for (std::uint32_t k = 0; k < kFrames * 2; ++k) {
        pcm.s16(static_cast<std::int16_t>(k % 2000));
    }
    SwfWriter w;
    w.frameRate(10).frameSize(0, 2000, 0, 2000).tag(tags::DefineShape, shape.body(1, 0, 100, 0, 100));
    w.tag(tags::DefineSprite, testing::spriteBody(5, inner)).tag(tags::DefineSound, pcm);
    w.tag(tags::ExportAssets, Bytes().u16(1).u16(2).str("ramp"));
    // The placement names the sprite "s" so scripts can reach it by that name; each test reads its
    // _x back.
    w.tag(tags::PlaceObject2, Bytes().u8(0x26).u16(1).u16(5).matrix(0, 0).str("s"));
    // The two showFrames close frames 0 and 1, so the action for third lands on frame 2.
    w.tag(tags::DoAction, first.body()).showFrame().showFrame();
    if (third.size() != 0) {
        w.tag(tags::DoAction, third.body());
    }
    // Ten more frames make twelve in all, 1.2 s at 10 frames a second. That is longer than the 600
    // ms the two-loop test waits for.
    for (int frame = 2; frame < 12; ++frame) {
        w.showFrame();
    }
    return w.end();
}

// Pushes the name, and GetVariable replaces it with that variable's value.
Actions get(std::string_view name) { return Actions().push({name}).op(op::GetVariable); }
// snd.NAME(ARG...), the result on the stack.
Actions on(std::string_view name, std::initializer_list<std::variant<std::string_view, std::int32_t>> args = {}) {
    Actions a;
    // Arguments go on last to first, so the first argument sits just under the count. The count
    // and "snd" share one push, and GetVariable turns "snd" into the object before the method name
    // goes on.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) {
        a.push({*it});
    }
    return a.push({static_cast<std::int32_t>(args.size()), "snd"}).op(op::GetVariable).push({name}).op(op::CallMethod);
}
Actions setS(std::string_view property, const Actions& value) {
    return Actions().raw(get("s")).push({property}).raw(value).op(op::SetMember);
}
// snd = new Sound(); snd.attachSound("ramp");
Actions attached() {
    // NewObject takes "Sound" and the argument count 0 and leaves the new object; SetVariable
    // stores it as "snd". The result of attachSound is popped so nothing is left on the stack.
    return Actions().push({"snd", 0, "Sound"}).op(op::NewObject).op(op::SetVariable).raw(on("attachSound", {"ramp"})).op(op::Pop);
}

TEST(SoundObject, SettingsAndTimeOnTheMoviesClock) {
    const struct {
        const char* what;
        Actions first;
        Actions third;  // sets s._x
        double x;
    } cases[] = {
        {"duration", attached(), setS("_x", Actions().raw(get("snd")).push({"duration"}).op(op::GetMember)), 300},
        {"volume", Actions().raw(attached()).raw(on("setVolume", {40})).op(op::Pop), setS("_x", on("getVolume")), 40},
        {"pan", Actions().raw(attached()).raw(on("setPan", {-30})).op(op::Pop), setS("_x", Actions().raw(on("getPan")).push({100})
                                                                                             .op(op::Add2)), 70},
        {"position while it plays", Actions().raw(attached()).raw(on("start")).op(op::Pop),
         setS("_x", Actions().raw(get("snd")).push({"position"}).op(op::GetMember)), 200},
        {"position from an offset", Actions().raw(attached()).raw(on("start", {"0.05"})).op(op::Pop),
         setS("_x", Actions().raw(get("snd")).push({"position"}).op(op::GetMember)), 250},
        {"nothing attached", Actions().push({"snd", 0, "Sound"}).op(op::NewObject).op(op::SetVariable).raw(on("attachSound", {"none"}))
                                 .op(op::Pop).raw(on("start")).op(op::Pop),
         setS("_x", Actions().raw(get("snd")).push({"duration"}).op(op::GetMember)), 0},
    };
    for (const auto& c : cases) {
        ScriptedStage stage(soundMovie(c.first, c.third));
        // Third runs on frame 2, 200 ms after frame 0. So position reads 200, or 250 when the
        // sound starts 0.05 s in, and pan -30 plus 100 gives 70.
        stage.play(2);
        // tx is in twips, 20 to a pixel, so dividing by 20 gives back the _x the script set.
        EXPECT_DOUBLE_EQ(stage.at(1).matrix.tx / 20.0, c.x) << c.what;
    }
}

TEST(SoundObject, OnSoundCompleteComesWhenTheLoopsHavePlayed) {
    // snd.onSoundComplete = function () { s._x = s._x + 10; }; snd.start(0, 2);  600 ms
    const Actions script = Actions().raw(attached()).raw(get("snd")).push({"onSoundComplete"})
                               .function("", {}, setS("_x", Actions().raw(get("s")).push({"_x"}).op(op::GetMember).push({10}).op(op::Add2)))
                               .op(op::SetMember).raw(on("start", {0, 2})).op(op::Pop);
    ScriptedStage stage(soundMovie(script));
    // Two loops of 300 ms end at 600 ms. Five frames are 500 ms, so the handler has not run yet.
    stage.play(5);
    EXPECT_EQ(stage.at(1).matrix.tx, 0);
    // Three more frames pass 600 ms. 200 twips is one call adding 10 pixels, so the handler fires
    // once for both loops, not once per loop.
    stage.play(3);
    EXPECT_EQ(stage.at(1).matrix.tx, 200);  // once
}

TEST(SoundObject, StartsAndStopsReachTheMixer) {
    const auto movie = swf::readMovie(soundMovie(Actions().raw(attached()).raw(on("start")).op(op::Pop),
                                                 Actions().raw(on("stop")).op(op::Pop)).fws());
    Playback playback(movie, Timing::Scripted);
    SoundMixer mixer(movie);
    // The mixer reads the playback after each frame; a count of 1 means the sound started on frame
    // 0 has a voice.
    mixer.showFrames(playback);
    EXPECT_EQ(mixer.playingVoices(), 1U);
    playback.advance();
    mixer.showFrames(playback);
    EXPECT_EQ(mixer.playingVoices(), 1U);
    playback.advance();
    // Frame 2 runs stop(). The 300 ms sound would still be playing at 200 ms, so the drop to 0
    // comes from the stop and not from the sound ending.
    mixer.showFrames(playback);
    EXPECT_EQ(mixer.playingVoices(), 0U);
}

}  // namespace
}  // namespace lumigrab::player::avm1
