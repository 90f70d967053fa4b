/*
 * Checks Speex sound decoding. encodedTone uses libspeex to encode a wideband 440 Hz tone into one
 * block. The first test feeds such blocks straight to codecs::SoundDecoder and measures the
 * decoded level with rms, to tell the tone from silence or noise. The second wraps blocks in
 * stream sound tags and expects "sounds --wav" to write a 16 kHz WAV file.
 */
#include "cli_runner.h"
#include "codecs/sound_decode.h"

#include "swf_writer.h"

#include <speex/speex.h>

#include <gtest/gtest.h>

#include <cmath>

namespace lumigrab::cli {
namespace {

using testing::ByteVector;

// `frames` wideband frames of a half-scale 440 Hz tone, packed one after another into one
// block as libspeex writes a stream.
ByteVector encodedTone(int frames)
{
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int quality = 8;
    speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
    int frameSize = 0;
    speex_encoder_ctl(encoder, SPEEX_GET_FRAME_SIZE, &frameSize);
    SpeexBits bits;
    speex_bits_init(&bits);
    std::vector<spx_int16_t> frame(static_cast<std::size_t>(frameSize));
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < frameSize; ++i) {
            frame[static_cast<std::size_t>(i)] =
                static_cast<spx_int16_t>(16384 * std::sin((f * frameSize + i) * 2 * M_PI * 440 / 16000));
        }
        speex_encode_int(encoder, frame.data(), &bits);
    }
    speex_bits_insert_terminator(&bits);
    ByteVector out(static_cast<std::size_t>(speex_bits_nbytes(&bits)));
    speex_bits_write(&bits, reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()));
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    return out;
}

double rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to)
{
    double energy = 0;
    for (std::size_t i = from; i < to; ++i) energy += (s[i] / 32768.0) * (s[i] / 32768.0);
    // The caller must pass to > from, or the division is by zero.
    return std::sqrt(energy / static_cast<double>(to - from));
}

TEST(SwfSpeex, DecodesEveryFrameOfEveryBlock)
{
    const ByteVector block = encodedTone(50);
    codecs::SoundDecoder decoder({11, 5512, true, false});
    EXPECT_EQ(decoder.rate(), 16000);
    std::vector<std::int16_t> samples;
    decoder.decode(block, samples);
    // Decoding the same block twice appends rather than replaces: 2 blocks × 50 frames × 320
    // samples.
    decoder.decode(block, samples);
    ASSERT_EQ(samples.size(), 2u * 50 * 320);
    // A sine of amplitude 0.5 has RMS 0.5 / √2 ≈ 0.354. The window lies inside the first block's
    // 16000 samples.
    EXPECT_NEAR(rms(samples, 2000, 15000), 0.354, 0.1);
    codecs::SoundDecoder fresh({11, 5512, true, false});
    // A decoder with no earlier input must throw on 40 bytes of 0xFF rather than return samples.
    EXPECT_THROW(fresh.decode(ByteVector(40, 0xFF), samples), std::runtime_error);
}

TEST(SwfSpeex, SoundsWavWritesA16kHzWaveFile)
{
    testing::SwfWriter m;
    m.tag(testing::tags::SoundStreamHead, testing::Bytes().u8(0).u8(11 << 4 | 2).u16(320))
        .tag(testing::tags::SoundStreamBlock, encodedTone(10))
        .showFrame()
        .tag(testing::tags::SoundStreamBlock, encodedTone(10))
        .showFrame()
        .end();
    const testing::TempDir dir;
    std::filesystem::create_directory(dir / "out");
    testing::writeFile(dir / "clip.swf", m.fws());
    const auto run = runCliWith({"sounds", "--wav", (dir / "clip.swf").string(), (dir / "out").string()});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const ByteVector wav = testing::readFile(dir / "out/clip_StreamSound1_playable.wav");
    // 44 header bytes + 2 blocks × 10 frames × 320 samples × 2 bytes = 12844.
    ASSERT_EQ(wav.size(), 44u + 2 * 10 * 320 * 2);
    EXPECT_EQ(wav[24] | wav[25] << 8, 16000);
}

}  // namespace
}  // namespace lumigrab::cli
