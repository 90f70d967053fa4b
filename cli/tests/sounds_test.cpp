/*
 * Tests "sounds --wav" end to end. PCM and ADPCM DefineSound sounds must become 16-bit WAV files
 * with a 44-byte header and the hand-worked samples. MP3 event and stream sounds are written as
 * .mp3 holding only their frame bytes, without the SWF sample-count and seek fields. A codec that
 * cannot be converted is named on stderr and leaves no file. SoundsWavTest writes each movie as
 * clip.swf in its own temporary folder and runs the command into out/, and le reads the
 * little-endian header fields back.
 */
#include "cli_runner.h"

#include "swf_writer.h"

#include <gtest/gtest.h>


namespace lumigrab::cli {
namespace {

using testing::ByteVector;
using testing::Bytes;
using testing::SwfWriter;
namespace tags = testing::tags;

// ADPCM blocks worked out by hand from the IMA step and index tables.
// Mono, 4-bit codes: the initial sample 1000 at step index 0 (step 7), then the codes 7, 7, 15
// and 0 give 1000 + 11, + 30 (step 16), - 63 (step 34) and + 9 (step 73).
const ByteVector kMonoAdpcm{0x80, 0xFA, 0x00, 0x77, 0xF0};
const std::vector<std::int16_t> kMonoSamples{1000, 1011, 1041, 978, 987};
// Stereo, 2-bit codes: left 100 at index 10 (step 19), right -100 at index 0 (step 7); then the
// codes left 1, right 3, left 2, right 0, channels interleaved.
const ByteVector kStereoAdpcm{0x00, 0x19, 0x0A, 0xFF, 0x9C, 0x01, 0xE0};
// Channels are interleaved left then right, so even indices are the left channel (100, 128, 117)
// and odd ones the right.
const std::vector<std::int16_t> kStereoSamples{100, -100, 128, -110, 117, -106};

// Builds the value from the highest byte down. For example, bytes 0x44 0xAC 0x00 0x00 at offset 24
// give 0xAC44 = 44100. b.at throws on a short file, so a truncated WAV fails the test instead of
// reading past the end.
std::uint32_t le(const ByteVector& b, std::size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
    return v;
}

class SoundsWavTest : public ::testing::Test {
protected:
    // The out folder is created before each test, ready for extract to pass as the destination.
    SoundsWavTest() { std::filesystem::create_directory(dir_ / "out"); }

    CliRun extract(const SwfWriter& m)
    {
        testing::writeFile(dir_ / "clip.swf", m.fws());
        return runCliWith({"sounds", "--wav", (dir_ / "clip.swf").string(), (dir_ / "out").string()});
    }
    ByteVector file(const std::string& name) const { return testing::readFile(dir_ / "out" / name); }

    testing::TempDir dir_;
};

TEST_F(SoundsWavTest, PcmAndAdpcmBecomeWaveFiles)
{
    const ByteVector pcm{1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0x7F, 0, 0x80};  // 16-bit stereo, 3 frames
    SwfWriter m;
    // The flag byte's high nibble is the format; the assertions tie rate index 1, 2 and 3 to
    // 11025, 22050 and 44100. Bit 1 marks 16-bit and bit 0 stereo. The u32 is the sample count: 3
    // stereo frames, 5 mono samples, 3 stereo frames.
    m.tag(tags::DefineSound, Bytes().u16(1).u8(3 << 4 | 2 << 2 | 2 | 1).u32(3).raw(pcm))
        .tag(tags::DefineSound, Bytes().u16(2).u8(1 << 4 | 1 << 2 | 2).u32(5).raw(kMonoAdpcm))
        .tag(tags::DefineSound, Bytes().u16(3).u8(1 << 4 | 3 << 2 | 2 | 1).u32(3).raw(kStereoAdpcm))
        .showFrame()
        .end();
    const auto run = extract(m);
    ASSERT_EQ(run.status, kExitOk) << run.err;

    const ByteVector wav = file("clip_SOUND1_playable.wav");
    EXPECT_EQ(ByteVector(wav.begin(), wav.begin() + 4), (ByteVector{'R', 'I', 'F', 'F'}));
    // The RIFF size field counts everything after its own 8 bytes of tag and size.
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(ByteVector(wav.begin() + 8, wav.begin() + 16), (ByteVector{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
    EXPECT_EQ(le(wav, 20, 2), 1u);       // PCM
    EXPECT_EQ(le(wav, 22, 2), 2u);       // channels
    EXPECT_EQ(le(wav, 24, 4), 22050u);   // rate
    // 22050 frames per second × 2 channels × 2 bytes = 88200, and one frame is 2 × 2 = 4 bytes.
    EXPECT_EQ(le(wav, 28, 4), 88200u);   // bytes per second
    EXPECT_EQ(le(wav, 32, 2), 4u);       // block align
    EXPECT_EQ(le(wav, 34, 2), 16u);      // bits
    EXPECT_EQ(le(wav, 40, 4), pcm.size());
    EXPECT_EQ(ByteVector(wav.begin() + 44, wav.end()), pcm);

    const struct {
        const char* name;
        std::uint32_t rate;
        std::uint32_t channels;
        const std::vector<std::int16_t>& samples;
    } adpcm[] = {{"clip_SOUND2_playable.wav", 11025, 1, kMonoSamples}, {"clip_SOUND3_playable.wav", 44100, 2, kStereoSamples}};
    for (const auto& sound : adpcm) {
        const ByteVector decoded = file(sound.name);
        EXPECT_EQ(le(decoded, 22, 2), sound.channels) << sound.name;
        EXPECT_EQ(le(decoded, 24, 4), sound.rate) << sound.name;
        // The data chunk size is samples × 2 bytes: 10 for the mono sound and 12 for the stereo
        // one.
        ASSERT_EQ(le(decoded, 40, 4), sound.samples.size() * 2) << sound.name;
        for (std::size_t i = 0; i < sound.samples.size(); ++i) {
            EXPECT_EQ(static_cast<std::int16_t>(le(decoded, 44 + 2 * i, 2)), sound.samples[i]) << sound.name << " sample " << i;
        }
        // Each written file name is printed on its own line on stdout.
        EXPECT_NE(run.out.find(std::string(sound.name) + "\n"), std::string::npos) << run.out;
    }
}

TEST_F(SoundsWavTest, Mp3LosesItsSeekFieldsAndOtherCodecsSaySo)
{
    const ByteVector frames{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3};
    SwfWriter m;
    // Sound 7 carries a sample count of 1152 and a zero seek field before its frames; the written
    // .mp3 must equal the frames alone. Sound 8 uses format 7, which is expected to be refused.
    // Each stream block carries its own sample count and seek field, and the stream file must be
    // the two blocks' frame bytes joined.
    m.tag(tags::DefineSound, Bytes().u16(7).u8(2 << 4 | 3 << 2 | 2).u32(1152).s16(0).raw(frames))
        .tag(tags::DefineSound, Bytes().u16(8).u8(7 << 4 | 2 << 2 | 2).u32(320).raw({1, 2, 3, 4}))
        .tag(tags::SoundStreamHead, Bytes().u8(0).u8(2 << 4 | 3 << 2 | 2).u16(1152).s16(0))
        .tag(tags::SoundStreamBlock, Bytes().u16(1152).s16(0).raw(frames))
        .showFrame()
        .tag(tags::SoundStreamBlock, Bytes().u16(1152).s16(0).raw({0xFF, 0xFB}))
        .showFrame()
        .end();
    const auto run = extract(m);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(file("clip_SOUND7_playable.mp3"), frames);
    ByteVector stream = frames;
    stream.insert(stream.end(), {0xFF, 0xFB});
    EXPECT_EQ(file("clip_StreamSound1_playable.mp3"), stream);
    EXPECT_NE(run.err.find("clip_SOUND8_playable.wav not converted: codec 7"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out/clip_SOUND8_playable.wav"));
}

}  // namespace
}  // namespace lumigrab::cli
