/*
 * Checks where readMovie puts sound tags. DefineSound becomes a Sound character, and StartSound
 * and StartSound2 go into their frame's sound list. A stream head and its blocks attach to the
 * timeline they belong to, whether the main one or a sprite's. Damaged sound tags are left out
 * with a repair while the movie still reads.
 */
#include "swf/movie_data.h"

#include "swf_writer.h"

#include <gtest/gtest.h>

#include <variant>

namespace lumigrab::swf {
namespace {

using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;
// Tag codes used here that have no name in the writer's tag list.
constexpr std::uint16_t kStartSound = 15;
constexpr std::uint16_t kStartSound2 = 89;

TEST(SoundReader, DefineSoundStartSoundAndTheStreamLandInTheirPlaces) {
    SwfWriter sprite;
    sprite.tag(tags::SoundStreamHead2, Bytes().u8(0x0a).u8(3 << 4 | 1 << 2 | 2).u16(256))
        .tag(tags::SoundStreamBlock, Bytes().raw({1, 2, 3, 4}))
        .showFrame()
        .end();
    SwfWriter m;
    // The flags give codec 3 at rate index 2 (22050), 16 bits and stereo. 2 samples at 2 bytes on
    // 2 channels make the 8 data bytes.
    m.tag(tags::DefineSound, Bytes().u16(3).u8(3 << 4 | 2 << 2 | 2 | 1).u32(2).raw({1, 0, 2, 0, 3, 0, 4, 0}))
        .tag(tags::DefineSound, Bytes().u16(4).u8(2 << 4 | 3 << 2 | 2).u32(1152).s16(529).raw({0xFF, 0xFB}))
        .tag(tags::DefineSprite, Bytes().u16(9).u16(1).raw(sprite.tagBytes()))
        .tag(tags::SoundStreamHead, Bytes().u8(0x0f).u8(2 << 4 | 3 << 2 | 2).u16(1152).s16(-3))
        .showFrame()
        .tag(kStartSound, Bytes().u16(3).u8(0x1f).u32(10).u32(500).u16(3).u8(2).u32(0).u16(0).u16(32768).u32(400).u16(32768).u16(0))
        .tag(kStartSound2, Bytes().str("Click").u8(0x20))
        .tag(tags::SoundStreamBlock, Bytes().u16(1152).s16(7).raw({0xFF, 0xFB, 0x90}))
        .tag(tags::SoundStreamBlock, Bytes().u16(1152).s16(0).raw({0x11}))
        .showFrame()
        .end();
    const auto movie = readMovie(m.fws());
    EXPECT_TRUE(movie->repairs.empty());

    const auto* pcm = std::get_if<Sound>(movie->find(3));
    ASSERT_NE(pcm, nullptr);
    EXPECT_EQ(pcm->format.codec, 3);
    EXPECT_EQ(pcm->format.rate, 22050u);
    EXPECT_TRUE(pcm->format.sixteenBit);
    EXPECT_TRUE(pcm->format.stereo);
    EXPECT_EQ(pcm->sampleCount, 2u);
    EXPECT_EQ(pcm->data->size(), 8u);
    const auto* mp3 = std::get_if<Sound>(movie->find(4));
    ASSERT_NE(mp3, nullptr);
    EXPECT_EQ(mp3->mp3Seek, 529);
    EXPECT_EQ(*mp3->data, (std::vector<std::uint8_t>{0xFF, 0xFB}));

    const auto& main = movie->timeline;
    ASSERT_EQ(main.frames.size(), 2u);
    ASSERT_TRUE(main.streamHead);
    EXPECT_EQ(main.streamHead->stream.codec, 2);
    EXPECT_EQ(main.streamHead->playback.rate, 44100u);
    EXPECT_TRUE(main.streamHead->playback.stereo);
    EXPECT_EQ(main.streamHead->samplesPerBlock, 1152);
    EXPECT_EQ(main.streamHead->latencySeek, -3);
    EXPECT_TRUE(main.frames[0].sounds.empty());
    ASSERT_EQ(main.frames[1].sounds.size(), 2u);
    const SoundInfo& info = main.frames[1].sounds[0].info;
    EXPECT_EQ(main.frames[1].sounds[0].soundId, 3);
    EXPECT_FALSE(info.stop);
    EXPECT_TRUE(info.noMultiple);
    EXPECT_EQ(info.inPoint, 10u);
    EXPECT_EQ(info.outPoint, 500u);
    EXPECT_EQ(info.loops, 3);
    ASSERT_EQ(info.envelope.size(), 2u);
    EXPECT_EQ(info.envelope[1].position, 400u);
    EXPECT_EQ(info.envelope[1].left, 32768);
    EXPECT_EQ(info.envelope[1].right, 0);
    EXPECT_TRUE(main.frames[1].sounds[1].info.stop);
    // Two blocks in one frame play one after the other.
    ASSERT_TRUE(main.frames[1].streamBlock);
    // Each block starts with its sample count, so 1152 + 1152 = 2304. The seek 7 comes from the
    // first block, and the data joins both bodies without those fields.
    EXPECT_EQ(main.frames[1].streamBlock->mp3SampleCount, 2304);
    EXPECT_EQ(main.frames[1].streamBlock->mp3Seek, 7);
    EXPECT_EQ(main.frames[1].streamBlock->data, (std::vector<std::uint8_t>{0xFF, 0xFB, 0x90, 0x11}));

    const auto* clip = std::get_if<Sprite>(movie->find(9));
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->timeline.streamHead);
    EXPECT_EQ(clip->timeline.streamHead->stream.codec, 3);
    // The sprite's head has codec 3, so no seek field follows it and latencySeek stays 0.
    EXPECT_EQ(clip->timeline.streamHead->latencySeek, 0);
    ASSERT_TRUE(clip->timeline.frames[0].streamBlock);
    EXPECT_EQ(clip->timeline.frames[0].streamBlock->data.size(), 4u);
}

TEST(SoundReader, DamagedSoundTagsAreLeftOutWithARepairAndTheMovieReads) {
    SwfWriter m;
    m.tag(tags::DefineSound, Bytes().u16(3).u8(0x3e))                      // cut inside its sample count
        .tag(kStartSound, Bytes().u16(3).u8(0x08).u8(5).u32(0))             // five envelope points, one there
        .tag(tags::SoundStreamBlock, Bytes().raw({1, 2}))                   // no head before it
        .tag(tags::SoundStreamHead, Bytes().u8(0))                          // cut
        .showFrame()
        .end();
    const auto movie = readMovie(m.fws());
    EXPECT_EQ(movie->find(3), nullptr);
    EXPECT_TRUE(movie->timeline.frames[0].sounds.empty());
    EXPECT_FALSE(movie->timeline.frames[0].streamBlock);
    EXPECT_FALSE(movie->timeline.streamHead);
    // Four damaged tags give three repairs, and none of them leaves a sound, a block or a head
    // behind.
    EXPECT_EQ(movie->repairs.size(), 3u);
}

}  // namespace
}  // namespace lumigrab::swf
