#include "player/playback.h"
#include "player/sound/sound_mixer.h"

#include "testsupport/swf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumigrab::player {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
constexpr std::uint16_t kStartSound = 15;
// 44.1 kHz, 16-bit, little-endian: the mix rate, so the samples reach the mix as stored.
constexpr std::uint8_t kPcm44Stereo = 3 << 4 | 3 << 2 | 2 | 1;
constexpr std::uint8_t kPcm44Mono = 3 << 4 | 3 << 2 | 2;

ByteVector pcm(const std::vector<std::int16_t>& samples) {
    Bytes b;
    for (const std::int16_t s : samples) {
        b.s16(s);
    }
    return b;
}

// Sound `id`: `frames` stereo frames, frame k is 100 * k on the left and -100 * k on the right.
ByteVector rampSound(std::uint16_t id, int frames) {
    std::vector<std::int16_t> s;
    for (int k = 0; k < frames; ++k) {
        s.push_back(static_cast<std::int16_t>(100 * k));
        s.push_back(static_cast<std::int16_t>(-100 * k));
    }
    return Bytes().u16(id).u8(kPcm44Stereo).u32(static_cast<std::uint32_t>(frames)).raw(pcm(s));
}

struct Played {
    std::shared_ptr<const swf::Movie> movie;
    Playback playback;
    SoundMixer mixer;

    explicit Played(const SwfWriter& w, SoundLimits limits = {})
        : movie(swf::readMovie(w.fws())), playback(movie), mixer(movie, limits) {
        mixer.showFrames(playback.root());
    }
    // The mix of `ticks` ticks, the first of them the frame shown now.
    std::vector<std::int16_t> play(int ticks) {
        std::vector<std::int16_t> out;
        for (int t = 0; t < ticks; ++t) {
            if (t > 0) {
                playback.advance();
                mixer.showFrames(playback.root());
            }
            mixer.mixTick(out);
        }
        return out;
    }
};

TEST(SoundMixer, AnEventSoundWithLoopsAndAnEnvelopeHasTheSamplesTheEnvelopeGives) {
    // In at frame 10, out at 60, three passes: 150 frames. The envelope fades the left side out
    // and the right side in over them.
    SwfWriter w;
    w.frameRate(10)
        .tag(tags::DefineSound, rampSound(1, 100))
        .tag(kStartSound, Bytes().u16(1).u8(0x0f).u32(10).u32(60).u16(3).u8(2)
                              .u32(0).u16(32768).u16(0).u32(150).u16(0).u16(32768))
        .showFrame()
        .end();
    Played p(w);
    const auto out = p.play(1);
    ASSERT_EQ(out.size(), 2u * 4410);
    for (std::size_t i = 0; i < 150; ++i) {
        const double source = 100.0 * (10 + i % 50);
        const double fade = static_cast<double>(i) / 150.0;
        EXPECT_NEAR(out[2 * i], source * (1 - fade), 1.0) << "frame " << i;
        EXPECT_NEAR(out[2 * i + 1], -source * fade, 1.0) << "frame " << i;
    }
    for (std::size_t i = 150; i < 4410; ++i) {
        ASSERT_EQ(out[2 * i], 0) << "frame " << i;
    }
    EXPECT_EQ(p.mixer.playingVoices(), 0u);
}

TEST(SoundMixer, NoMultipleStopAndTheVoiceLimit) {
    const auto start = [](std::uint8_t flags) { return Bytes().u16(1).u8(flags); };
    SwfWriter w;
    w.frameRate(10).tag(tags::DefineSound, rampSound(1, 44100 * 5));
    w.tag(kStartSound, start(0)).showFrame();
    w.tag(kStartSound, start(0x10)).showFrame();  // no multiple: it plays already
    w.tag(kStartSound, start(0)).showFrame();
    w.tag(kStartSound, start(0x20)).showFrame();  // stop
    w.end();
    const struct {
        std::size_t limit;
        std::vector<std::size_t> voices;  // after each frame
    } cases[] = {{32, {1, 1, 2, 0}}, {1, {1, 1, 1, 0}}};
    for (const auto& c : cases) {
        Played p(w, SoundLimits{c.limit});
        for (std::size_t frame = 0; frame < c.voices.size(); ++frame) {
            p.play(frame == 0 ? 1 : 2);
            EXPECT_EQ(p.mixer.playingVoices(), c.voices[frame]) << "limit " << c.limit << " frame " << frame;
        }
    }
    // A sound larger than the sample memory left is not played.
    Played small(w, SoundLimits{32, 1000});
    EXPECT_EQ(small.mixer.playingVoices(), 0u);
    EXPECT_EQ(small.mixer.sampleBytes(), 0u);
}

TEST(SoundMixer, AStreamPlaysInStepWithItsFramesAndGoesWithItsSprite) {
    // Mono blocks of one tick each (10 fps: 4410 frames), frame f at 1000 * (f + 1), on both sides.
    SwfWriter sprite;
    sprite.tag(tags::SoundStreamHead, Bytes().u8(kPcm44Mono & 0x0f).u8(kPcm44Mono).u16(4410));
    for (int f = 0; f < 3; ++f) {
        sprite.tag(tags::SoundStreamBlock, pcm(std::vector<std::int16_t>(4410, static_cast<std::int16_t>(1000 * (f + 1)))))
            .showFrame();
    }
    sprite.end();
    SwfWriter w;
    w.frameRate(10).tag(tags::DefineSprite, Bytes().u16(5).u16(3).raw(sprite.tagBytes()));
    w.tag(tags::PlaceObject2, Bytes().u8(0x02).u16(1).u16(5)).showFrame();
    w.showFrame().showFrame().showFrame();
    w.tag(tags::RemoveObject2, Bytes().u16(1)).showFrame().end();
    Played p(w);
    const auto out = p.play(5);
    ASSERT_EQ(out.size(), 5u * 2 * 4410);
    // The sprite loops back to its first frame on the fourth tick, and is gone on the fifth.
    const std::int16_t expected[] = {1000, 2000, 3000, 1000, 0};
    for (std::size_t t = 0; t < 5; ++t) {
        for (std::size_t i = t * 4410; i < (t + 1) * 4410; ++i) {
            ASSERT_EQ(out[2 * i], expected[t]) << "tick " << t << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], expected[t]) << "tick " << t << " frame " << i;
        }
    }
}

}  // namespace
}  // namespace lumigrab::player
